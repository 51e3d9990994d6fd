/*
 * Checks how a flat list of files and folders, linked by parent GUIDs, becomes a tree with
 * look-ups, and how adding, renaming and deleting keep the two in step. Damaged lists, file kinds
 * and icons, the cut of long names and a large list are covered too. The helpers build list
 * entries from small numbers, so a test can be read as a set of parent and child ids.
 */
#include "app/ui/whiteboard/board/wb_file_tree.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace wbui;
using zvmodels::FileListItemObj;

// Puts the number into the first group as eight hex digits, so different numbers always give
// different GUID texts.
std::string G(int n) {
  char text[64];
  snprintf(text, sizeof text, "%08x,0000,0000,00,00,00,00,00,00,00,00", n);
  return text;
}
// In these lists type 0 is a folder, 2 a file and 4 the document folder that becomes the root.
FileListItemObj Item(int guid, int parent, uint16_t type, const std::string& name, const std::string& ext = "") {
  FileListItemObj item;
  item.guidFile = G(guid);
  item.guidParent = G(parent);
  item.wFileType = type;
  item.strFileDisplayName = name;
  item.strFileExName = ext;
  return item;
}
std::vector<std::string> Names(const FileItemsModel& node) {
  std::vector<std::string> out;
  for (const auto& c : node.childNodes) out.push_back(c->fileName);
  return out;
}
// Counts the node itself and everything below it. A node that hangs in two places is counted
// twice, which is what the tests rely on to notice repeats.
size_t Reachable(const FileItemsModel& node, size_t limit = 100000) {
  size_t n = 1;
  for (const auto& c : node.childNodes) {
    n += Reachable(*c, limit);
    if (n > limit) break;
  }
  return n;
}

TEST(DocumentsTree, WithoutADocumentFolderThereIsOneEmptyRoot) {
  DocumentsTree tree;
  // No entry of type 4 is listed, so even a folder with a file in it has nothing to hang from and
  // is not shown.
  tree.build({Item(2, 1, 0, "folder"), Item(3, 2, 2, "a.pdf", "pdf")}, "Documents");
  ASSERT_TRUE(tree.rootItem());
  EXPECT_EQ(tree.rootItem()->fileName, "");
  EXPECT_TRUE(tree.rootItem()->childNodes.empty());
  EXPECT_FALSE(tree.rootItem()->fileItem);
}

TEST(DocumentsTree, BuildsInListOrderAndAddsFoldersFirstFilesLast) {
  DocumentsTree tree;
  // The root entry has an empty name; the title passed to build is shown in its place.
  tree.build({Item(1, 0, 4, ""), Item(10, 1, 2, "a.pdf", "pdf"), Item(11, 1, 0, "F"), Item(12, 11, 2, "b.png", "png")},
             "Documents");
  const auto root = tree.rootItem();
  EXPECT_EQ(root->fileName, "Documents");
  EXPECT_EQ(Names(*root), (std::vector<std::string>{"a.pdf", "F"}));
  EXPECT_EQ(Names(*root->childNodes[1]), (std::vector<std::string>{"b.png"}));

  // The flag puts the new entry first among its siblings, and without it the entry goes last. The
  // node returned is the parent that changed, here the root.
  EXPECT_EQ(tree.addDocument(Item(20, 1, 0, "New folder"), true, "Documents"), root);
  EXPECT_EQ(tree.addDocument(Item(21, 1, 2, "c.txt", "txt"), false, "Documents"), root);
  EXPECT_EQ(Names(*root), (std::vector<std::string>{"New folder", "a.pdf", "F", "c.txt"}));
  EXPECT_EQ(tree.addDocument(Item(21, 1, 2, "again"), false, "Documents"), nullptr);   // known GUID
  EXPECT_EQ(tree.addDocument(Item(22, 999, 2, "orphan"), false, "Documents"), nullptr); // no parent
  // A refused entry must not stay behind in the look-up either.
  EXPECT_FALSE(tree.findNode(G(22)));
  EXPECT_EQ(tree.renameRep(G(21), "d.txt"), tree.findNode(G(21)));
  // The rename has to reach the list item as well as the node, since both carry a name.
  EXPECT_EQ(tree.findListItemWithGuid(G(21))->strFileDisplayName, "d.txt");
  EXPECT_EQ(tree.renameRep(G(77), "x"), nullptr);
}

// The fault this guards: deleting a folder left its files in the look-ups.
TEST(DocumentsTree, DeletingAFolderTakesItsSubtreeOutOfTheLookUps) {
  DocumentsTree tree;
  // F holds G, and G holds deep.pdf, so deleting F has to go down two levels. Of five entries,
  // three go and two remain.
  tree.build({Item(1, 0, 4, ""), Item(11, 1, 0, "F"), Item(12, 11, 0, "G"), Item(13, 12, 2, "deep.pdf", "pdf"),
              Item(14, 1, 2, "keep.pdf", "pdf")},
             "Documents");
  EXPECT_EQ(tree.deleteDocument(G(11)), tree.rootItem());
  EXPECT_FALSE(tree.findListItemWithGuid(G(11)));
  EXPECT_FALSE(tree.findListItemWithGuid(G(12)));
  EXPECT_FALSE(tree.findListItemWithGuid(G(13)));
  EXPECT_TRUE(tree.findListItemWithGuid(G(14)));
  EXPECT_EQ(tree.fileListModel().size(), 2u);
  // A second delete finds nothing, because the first one took the GUID out of the look-ups.
  EXPECT_EQ(tree.deleteDocument(G(11)), nullptr);
  EXPECT_EQ(tree.deleteDocument(G(1)), nullptr);  // the root has no parent node
}

TEST(DocumentsTree, LoopsAndRepeatedGuidsGiveAFiniteTreeWithEachNodeOnce) {
  DocumentsTree tree;
  // A and B name each other as parent; A also hangs under the root. C is
  // listed twice; the root's GUID turns up again as a folder under B.
  tree.build({Item(1, 0, 4, ""), Item(2, 3, 0, "A"), Item(3, 2, 0, "B"), Item(2, 1, 0, "A again"),
              Item(4, 3, 2, "c.pdf", "pdf"), Item(4, 3, 2, "c.pdf dup", "pdf"), Item(1, 3, 0, "root again")},
             "Documents");
  const size_t shown = Reachable(*tree.rootItem());
  // If each node hangs in one place only, the walk cannot count more nodes than the list model
  // holds.
  EXPECT_LE(shown, tree.fileListModel().size());
  EXPECT_EQ(Names(*tree.rootItem()), (std::vector<std::string>{"A again"}));
  // The last listed node of a GUID is the one found.
  EXPECT_EQ(tree.findListItemWithGuid(G(4))->strFileDisplayName, "c.pdf dup");
}

TEST(DocumentsTree, FileKindsCompareExtensionsExactly) {
  EXPECT_EQ(ZVFileModel::isSupportFile("pdf"), 2);
  EXPECT_EQ(ZVFileModel::isSupportFile("png"), 1);
  EXPECT_EQ(ZVFileModel::isSupportFile("PNG"), 0);
  FileItemsModel docx{"a", Item(1, 0, 2, "a", "docx"), true, {}};
  FileItemsModel DOCX{"a", Item(1, 0, 2, "a", "DOCX"), true, {}};
  // This folder carries a docx extension on purpose: the folder icon has to win over the
  // extension.
  FileItemsModel folder{"f", Item(1, 0, 0, "f", "docx"), false, {}};
  EXPECT_EQ(ZVFileModel::rowImageName(docx), "doc_icon_word");
  EXPECT_EQ(ZVFileModel::rowImageName(DOCX), "doc_icon_unknown");
  EXPECT_EQ(ZVFileModel::rowImageName(folder), "doc_icon_folder");
  EXPECT_EQ(ZVFileModel::allowedFiles().size(), 14u);
  EXPECT_EQ(ZVFileModel::allowedImg().front(), "jpg");
}

TEST(DocumentsTree, RenamesAreCutToThirtyUnitsOnWholeCharacters) {
  const std::u16string thirty(30, u'a');
  EXPECT_EQ(cutRenameText(thirty + u"b"), thirty);
  EXPECT_EQ(cutRenameText(u"short"), u"short");
  // 29 units and then a character of two units: keeping 30 would split it.
  const std::u16string emoji = u"\U0001F600";
  // 29 units plus a pair make 31. A cut at 30 would leave half of the pair, so the whole character
  // goes and 29 units remain.
  const std::u16string text = std::u16string(29, u'a') + emoji;
  EXPECT_EQ(cutRenameText(text), std::u16string(29, u'a'));
  // Here the pair fills units 29 and 30 exactly, so it stays and only the z is cut.
  const std::u16string fits = std::u16string(28, u'a') + emoji + u"z";
  EXPECT_EQ(cutRenameText(fits), std::u16string(28, u'a') + emoji);
}

TEST(DocumentsTree, AFiveThousandEntryListBuildsWhole) {
  std::vector<FileListItemObj> list{Item(1, 0, 4, "")};
  // Makes 1 + 50 * (1 + 99) = 5001 entries. Folders use ids 100 to 149 and files 10000 to 14998,
  // with 100 ids set aside per folder, so none collide. Equal counts at the end mean that no entry
  // was lost or shown twice.
  for (int f = 0; f < 50; ++f) {
    list.push_back(Item(100 + f, 1, 0, "F" + std::to_string(f)));
    for (int i = 0; i < 99; ++i)
      list.push_back(Item(10000 + f * 100 + i, 100 + f, 2, "doc" + std::to_string(i), "pdf"));
  }
  DocumentsTree tree;
  tree.build(list, "Documents");
  EXPECT_EQ(Reachable(*tree.rootItem()), list.size());
}

}  // namespace
