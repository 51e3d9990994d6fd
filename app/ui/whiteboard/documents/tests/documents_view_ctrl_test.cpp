// The documents view on Qt's offscreen platform: the tree it shows, who gets
// the menu and may open documents, and what rename and delete send.
#include "app/ui/whiteboard/documents/documents_view_ctrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include "app/ui/controls/tests/hostile_texts.h"
#include "app/ui/whiteboard/tests/wb_test_env.h"

namespace {

using namespace wbui;
using zvmodels::FileListItemObj;

std::string G(int n) {
  char text[64];
  snprintf(text, sizeof text, "%08x,0000,0000,00,00,00,00,00,00,00,00", n);
  return text;
}
FileListItemObj Item(int guid, int parent, uint16_t type, const std::string& name, const std::string& ext = "") {
  FileListItemObj item;
  item.guidFile = G(guid);
  item.guidParent = G(parent);
  item.wFileType = type;
  item.strFileDisplayName = name;
  item.strFileExName = ext;
  return item;
}

class DocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wbtest_ui::StartOffscreenQt();
    view_ = std::make_unique<DVNZVDocumentsViewCtrl>();
    view_->fileListBlock = [this] { return list_; };
    view_->localUserBlock = [this] { return rights_; };
    view_->renameBlock = [this](const std::string& g, const std::string& n) { sent_.push_back("rename " + g + " " + n); };
    view_->deleteDirBlock = [this](const std::string& g) { sent_.push_back("deldir " + g); };
    view_->deleteFileBlock = [this](const std::string& g) { sent_.push_back("delfile " + g); };
    view_->openDocumentBlock = [this](const FileListItemObj& item) {
      sent_.push_back("open " + item.strFileDisplayName);
      return true;
    };
    view_->reloadFileList();
    view_->resize(300, 500);
    view_->show();
  }
  // The open editor (an earlier one may still wait for its deletion).
  QLineEdit* Editor() {
    QApplication::setActiveWindow(view_.get());
    for (QLineEdit* e : view_->findChildren<QLineEdit*>())
      if (e->isVisible()) {
        e->setFocus();
        return e;
      }
    return nullptr;
  }
  // Ends the edit as the view does when the editor is done.
  void Commit(QLineEdit* editor) {
    QMetaObject::invokeMethod(view_.get(), "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
  }
  std::vector<std::string> Children(QTreeWidgetItem* row) {
    std::vector<std::string> out;
    for (int i = 0; i < row->childCount(); ++i) out.push_back(row->child(i)->text(0).toStdString());
    return out;
  }
  std::vector<FileListItemObj> list_ = {Item(1, 0, 4, ""), Item(10, 1, 0, "Folder"), Item(11, 10, 2, "a.pdf", "pdf"),
                                        Item(12, 1, 2, "b.docx", "docx")};
  DVNZVDocumentsViewCtrl::Rights rights_{2, 2};
  std::vector<std::string> sent_;
  std::unique_ptr<DVNZVDocumentsViewCtrl> view_;
};

TEST_F(DocumentsTest, TheTreeShowsTheRoomsListAndFollowsItsReports) {
  ASSERT_EQ(view_->topLevelItemCount(), 1);
  QTreeWidgetItem* root = view_->topLevelItem(0);
  EXPECT_TRUE(root->isExpanded());
  EXPECT_EQ(Children(root), (std::vector<std::string>{"Folder", "b.docx"}));
  EXPECT_EQ(view_->rowOf(G(12))->data(0, Qt::UserRole).toString(), "doc_icon_word");
  view_->addDocument(Item(20, 1, 0, "New"), true);
  view_->addDocument(Item(21, 1, 2, "c.txt", "txt"), false);
  EXPECT_EQ(Children(root), (std::vector<std::string>{"New", "Folder", "b.docx", "c.txt"}));
  view_->renameRep(G(21), "d.txt");
  EXPECT_EQ(view_->rowOf(G(21))->text(0), "d.txt");
  view_->deleteDocument(G(10), true);
  EXPECT_EQ(Children(root), (std::vector<std::string>{"New", "b.docx", "d.txt"}));
  EXPECT_FALSE(view_->findListItemWithGuid(G(11)));  // the folder's file went with it
  EXPECT_EQ(view_->rowOf(G(11)), nullptr);
}

// Every row carries the drawing of its kind, sharp at one and at two
// device pixels per point; folders and each kind of file look different.
TEST_F(DocumentsTest, EveryRowShowsTheIconOfItsKindAtBothScales) {
  view_->addDocument(Item(21, 1, 2, "c.txt", "txt"), false);
  view_->addDocument(Item(22, 1, 2, "d.bin", "bin"), false);
  auto picture = [](const QIcon& icon, int scale) {
    const int side = DVNZVDocumentsViewCtrl::kIconSize;
    QPixmap p = icon.pixmap(QSize(side, side), static_cast<qreal>(scale));
    return p.toImage().convertToFormat(QImage::Format_ARGB32);
  };
  std::vector<QImage> seen;
  for (int guid : {1, 10, 11, 12, 21, 22}) {
    SCOPED_TRACE(guid);
    QTreeWidgetItem* row = view_->rowOf(G(guid));
    ASSERT_NE(row, nullptr);
    const QIcon icon = row->icon(0);
    ASSERT_FALSE(icon.isNull()) << row->data(0, Qt::UserRole).toString().toStdString();
    for (int scale : {1, 2}) {
      const QImage image = picture(icon, scale);
      EXPECT_EQ(image.width(), DVNZVDocumentsViewCtrl::kIconSize * scale) << "drawn for its scale, not stretched";
      int inked = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128;
      EXPECT_GT(inked, image.width() * image.height() / 5);
    }
    seen.push_back(picture(icon, 1));
  }
  EXPECT_EQ(seen[0], seen[1]) << "the root and a folder are both folders";
  for (size_t i = 1; i < seen.size(); ++i)
    for (size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]) << i << " " << j;
  EXPECT_TRUE(DVNZVDocumentsViewCtrl::RowIcon(QStringLiteral("doc_icon_none")).isNull());
}

// The chosen row is marked the same way with the list focused or not: one
// highlight over the whole row, no frame around its text, and its icon in
// its own colours.
TEST_F(DocumentsTest, TheChosenRowLooksTheSameFocusedOrNot) {
  QTreeWidgetItem* row = view_->rowOf(G(12));
  ASSERT_NE(row, nullptr);
  const QIcon icon = row->icon(0);
  const QSize side(DVNZVDocumentsViewCtrl::kIconSize, DVNZVDocumentsViewCtrl::kIconSize);
  EXPECT_EQ(icon.pixmap(side, 2.0, QIcon::Selected).toImage(), icon.pixmap(side, 2.0, QIcon::Normal).toImage());
  view_->setCurrentItem(row);
  const QRect rect = view_->visualItemRect(row);
  auto rowPicture = [&] {
    QApplication::processEvents();
    const QImage all = view_->viewport()->grab().toImage();
    return all.copy(QRect(0, rect.top(), view_->viewport()->width(), rect.height())
                        .translated(0, 0)
                        .intersected(all.rect()));
  };
  view_->clearFocus();
  QApplication::setActiveWindow(view_.get());
  const QImage unfocused = rowPicture();
  view_->setFocus();
  const QImage focused = rowPicture();
  ASSERT_FALSE(focused.isNull());
  EXPECT_EQ(focused, unfocused);
  // The highlight starts at the row's left edge, under the branch sign.
  const QRgb left = focused.pixel(1, focused.height() / 2);
  const QRgb middle = focused.pixel(focused.width() - 4, focused.height() / 2);
  EXPECT_EQ(left, middle);
  EXPECT_GT(qBlue(middle), qRed(middle) + 40) << "the highlight colour";
}

TEST_F(DocumentsTest, OnlyPresentersAndChairsGetTheMenuAndOnlyPresentersOpen) {
  QTreeWidgetItem* root = view_->topLevelItem(0);
  QTreeWidgetItem* file = view_->rowOf(G(12));
  EXPECT_EQ(view_->menuForItem(root), nullptr);  // never on the root
  EXPECT_NE(view_->menuForItem(file), nullptr);
  rights_ = {0, 2};
  EXPECT_EQ(view_->menuForItem(file), nullptr);
  rights_ = {0, 1};
  EXPECT_EQ(view_->menuForItem(file), nullptr);
  rights_ = {0, 3};
  EXPECT_NE(view_->menuForItem(file), nullptr);
  view_->openDocument(file);
  EXPECT_TRUE(sent_.empty());  // the chair may not open
  rights_ = {2, 2};
  view_->openDocument(file);
  EXPECT_EQ(sent_, (std::vector<std::string>{"open b.docx"}));
}

TEST_F(DocumentsTest, DeleteSendsByKindAndRenameSendsOnlyANonEmptyCutName) {
  view_->localDeleteDocment(view_->rowOf(G(10)));
  view_->localDeleteDocment(view_->rowOf(G(12)));
  view_->localDeleteDocment(view_->topLevelItem(0));  // the root is never deleted
  EXPECT_EQ(sent_, (std::vector<std::string>{"deldir " + G(10), "delfile " + G(12)}));
  sent_.clear();

  QTreeWidgetItem* file = view_->rowOf(G(12));
  view_->localRenameDoc(file);
  auto* editor = Editor();
  ASSERT_NE(editor, nullptr);
  editor->setText("");
  Commit(editor);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(file->text(0), "b.docx");  // the old name is back

  view_->localRenameDoc(file);
  editor = Editor();
  ASSERT_NE(editor, nullptr);
  editor->setText(QString(31, 'x'));
  Commit(editor);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], "rename " + G(12) + " " + std::string(30, 'x'));
}

// A name with "/" is never sent: the old name comes back and a message
// says why; a name with dots only is an ordinary name.
TEST_F(DocumentsTest, ARenameWithASlashIsRefusedWithAMessage) {
  struct Case {
    const char* typed;
    bool sent;
  };
  const Case cases[] = {{"a/b", false}, {"../../x", false}, {"/", false}, {"..notes", true}};
  QTreeWidgetItem* file = view_->rowOf(G(12));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    sent_.clear();
    view_->localRenameDoc(file);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    editor->setText(QString::fromUtf8(c.typed));
    Commit(editor);
    QMessageBox* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown = box;
    for (QMessageBox* box : view_->findChildren<QMessageBox*>())
      if (box->isVisible()) shown = box;
    if (c.sent) {
      EXPECT_EQ(sent_, std::vector<std::string>{"rename " + G(12) + " " + c.typed});
      EXPECT_EQ(shown, nullptr);
    } else {
      EXPECT_TRUE(sent_.empty());
      EXPECT_EQ(file->text(0), "b.docx");
      ASSERT_NE(shown, nullptr) << "no message";
      EXPECT_TRUE(shown->informativeText().contains(QStringLiteral("/")) || shown->text().contains(QStringLiteral("/")))
          << shown->informativeText().toStdString();
      shown->close();
    }
    view_->renameRep(G(12), "b.docx");
  }
}

TEST_F(DocumentsTest, AListWithoutADocumentFolderShowsOneEmptyRoot) {
  list_ = {Item(10, 1, 0, "Folder"), Item(11, 10, 2, "a.pdf", "pdf")};
  view_->reloadFileList();
  ASSERT_EQ(view_->topLevelItemCount(), 1);
  EXPECT_EQ(view_->topLevelItem(0)->text(0), "");
  EXPECT_EQ(view_->topLevelItem(0)->childCount(), 0);
}

// File names are their uploaders' text: the row shows them as written and
// the tooltip, which Qt would read as HTML, shows them escaped and loads
// nothing; the same after a rename reported by the room.
TEST_F(DocumentsTest, AFileNameShowsAsItsOwnTextInItsRowAndTooltip) {
  const auto check = [](QTreeWidgetItem* row, const zvtests::HostileText& h) {
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(0), h.plain);
    const auto tip = zvtests::ShownFor(row->toolTip(0));
    EXPECT_EQ(tip.text, h.plain);
    EXPECT_EQ(tip.resource_loads, 0);
  };
  int guid = 100;
  for (const auto& h : zvtests::HostileTexts()) {
    SCOPED_TRACE(h.label);
    view_->addDocument(Item(++guid, 1, 2, h.utf8, "txt"), false);
    check(view_->rowOf(G(guid)), h);
    view_->renameRep(G(12), h.utf8);
    check(view_->rowOf(G(12)), h);
  }
}

}  // namespace

namespace {

// Whether the row is drawn with text: some pixels of the row differ from
// its background.
bool RowHasText(DVNZVDocumentsViewCtrl& view, QTreeWidgetItem* row) {
  view.scrollToItem(row);
  QApplication::processEvents();
  const QRect rect = view.visualItemRect(row);
  const QImage image = view.viewport()->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  const QRgb background = image.pixel(QPoint(rect.right() - 2, rect.top() + 2) * ratio);
  int inked = 0;
  for (int x = rect.left() + 2; x < rect.right() - 4; ++x)
    for (int y = rect.top() + 4; y < rect.bottom() - 4; ++y)
      inked += image.pixel(QPoint(x, y) * ratio) != background ? 1 : 0;
  return inked > 20;
}

// A file always shows a name: one listed without a display name shows its
// file name and extension, one whose name is only directional controls its
// id; a rename to nothing keeps the name, and a very long one is the row's
// text (cut by the row) and the tooltip's, whole.
TEST_F(DocumentsTest, NoFileIsARowWithoutAName) {
  FileListItemObj unnamed = Item(200, 1, 2, "", "txt");
  unnamed.strFileName = "minutes";
  view_->addDocument(unnamed, false);
  ASSERT_NE(view_->rowOf(G(200)), nullptr);
  EXPECT_EQ(view_->rowOf(G(200))->text(0), "minutes.txt");
  EXPECT_TRUE(RowHasText(*view_, view_->rowOf(G(200))));

  view_->addDocument(Item(201, 1, 2, "\xE2\x80\xAE\xE2\x80\xAC"), false);
  EXPECT_EQ(view_->rowOf(G(201))->text(0), QString::fromStdString(G(201)));

  view_->renameRep(G(12), "");
  EXPECT_EQ(view_->rowOf(G(12))->text(0), "b.docx");
  EXPECT_TRUE(RowHasText(*view_, view_->rowOf(G(12))));

  const std::string long_name(1039, 'W');
  view_->renameRep(G(12), long_name);
  EXPECT_EQ(view_->rowOf(G(12))->text(0), QString::fromStdString(long_name));
  EXPECT_EQ(zvtests::ShownFor(view_->rowOf(G(12))->toolTip(0)).text, QString::fromStdString(long_name));
  EXPECT_TRUE(RowHasText(*view_, view_->rowOf(G(12))));
}

}  // namespace
