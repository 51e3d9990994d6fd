/*
 * Shows one running poll, with every decision left to the shared model. The model reports back
 * through two callbacks: a general change runs refresh(), which re-texts the labels, lays out the
 * header and then rebuilds the table, while a count-down tick rewrites just the time label. Clicks
 * go the other way, from buttons and cells into the model, whose changes then return through those
 * callbacks. The order inside refresh() matters, because header heights are measured from the
 * label texts and the table's width comes from the header layout. Table cells are kept between
 * rebuilds and replaced when their kind changes.
 */
#include "app/ui/polls/receive_vote_view.h"

#include <QDialog>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/ui/controls/alert.h"
#include "app/ui/controls/notice_label.h"
#include "app/ui/controls/peer_text.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "platform/paths.h"

namespace zvpolls {

namespace {

// Named as the table's own lookup so the check of the tables sees every key.
QString getCommonStringByKey(const char* key) {
  return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key));
}

// Right-aligned in a box from x 20 to 120, so a heading of any length ends 10 pixels before its
// value at kContentLeft.
QLabel* Heading(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(VoteOptionFont());
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  label->setStyleSheet(QStringLiteral("color:#666A73"));
  return label;
}

QLabel* Content(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(VoteOptionFont());
  label->setWordWrap(true);
  // Topic and description come from the poll's data: as plain text, a topic holding "<b>" shows
  // those characters instead of being read as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

constexpr int kHeadingWidth = 100;
constexpr int kContentLeft = 130;
constexpr int kRowGap = 10;
// The least height of a header row; layoutHeader() raises it when the font's own line is taller.
constexpr int kLineHeight = 20;

// The ascent of the first line `text` takes in `font` at `width`: the
// tallest glyph's, fallback fonts included.
double FirstAscent(const QString& text, const QFont& font, int width) {
  // Empty text would give no glyphs to measure, so the font's own ascent stands in and an empty
  // description still gets a usable baseline.
  if (text.isEmpty()) return QFontMetricsF(font).ascent();
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  double ascent = QFontMetricsF(font).ascent();
  if (line.isValid()) {
    // The width must be set before the ascent is read: it decides which glyphs fall on this first
    // line, and so which fallback fonts count.
    line.setLineWidth(width);
    ascent = line.ascent();
  }
  layout.endLayout();
  return ascent;
}

}  // namespace

// The model must not be null, as it is used at once. The closing refresh() fills in the texts, but
// the table stays empty until the first resize sets sized_.
DVNZVReceiveVoteVC::DVNZVReceiveVoteVC(std::shared_ptr<ReceiveVoteModel> model, QWidget* parent)
    : ZVViewController(parent),
      model_(std::move(model)),
      documents_([] { return platform::DocumentsFolder(); }),
      openFolder_([](const std::string& folder) {
        // The folder goes to xdg-open as one list argument, with no shell in between, so blanks in
        // the path do not split it.
        QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(folder)},
                                QString::fromStdString(folder));
      }) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  topicLabel_ = Heading(this);
  topicContentLabel_ = Content(this);
  descLabel_ = Heading(this);
  descContentLabel_ = Content(this);
  voteMethodLabel_ = Heading(this);
  methodContentLabel_ = Content(this);
  voteTimeLabel_ = Heading(this);
  timeContentLabel_ = Content(this);
  voteNumberLabel_ = Heading(this);
  numberContentLabel_ = Content(this);
  voteButton_ = new QPushButton(this);
  discardButton_ = new QPushButton(this);
  resultButton_ = new QPushButton(this);
  hLine_ = new QFrame(this);
  hLine_->setFrameShape(QFrame::HLine);
  hLine_->setStyleSheet(QStringLiteral("color:#E6E7E8"));
  tableView_ = new QScrollArea(this);
  tableView_->setFrameShape(QFrame::NoFrame);
  tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The content widget keeps the size reloadTable() gives it; a resizable one would be stretched
  // to the viewport by the scroll area.
  tableView_->setWidgetResizable(false);
  tableContent_ = new QWidget;
  // Created without a parent, the content belongs to the scroll area from here on, and the cells
  // parented to it go with it.
  tableView_->setWidget(tableContent_);
  voteButton_->setDefault(true);

  saveCompleteWindow_ = new QDialog(this);
  // Opened with show() rather than exec(), so the meeting window stays usable while the message is
  // up.
  saveCompleteWindow_->setModal(false);
  saveResultHintLabel_ = new QLabel(saveCompleteWindow_);
  saveResultHintLabel_->setWordWrap(true);
  saveResultHintLabel_->setTextFormat(Qt::PlainText);
  saveResultHintLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  okButton_ = new QPushButton(saveCompleteWindow_);
  cancelButton_ = new QPushButton(saveCompleteWindow_);
  okButton_->setDefault(true);
  auto* saveLayout = new QVBoxLayout(saveCompleteWindow_);
  saveLayout->addWidget(saveResultHintLabel_);
  auto* saveButtons = new QHBoxLayout;
  saveButtons->addStretch();
  saveButtons->addWidget(cancelButton_);
  saveButtons->addWidget(okButton_);
  saveLayout->addLayout(saveButtons);
  saveCompleteWindow_->resize(360, 120);

  connect(voteButton_, &QPushButton::clicked, this, [this] { onVoteButtonClicked(); });
  connect(discardButton_, &QPushButton::clicked, this, [this] { onDiscardButtonClicked(); });
  connect(resultButton_, &QPushButton::clicked, this, [this] { onResultButtonClicked(); });
  connect(okButton_, &QPushButton::clicked, this, [this] { onOkButtonClicked(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { onCancelButtonClicked(); });

  // The model holds one callback of each kind, so it serves one view at a time. Ticks have their
  // own, which spares a full layout and table rebuild each second.
  model_->setChanged([this] { refresh(); });
  model_->setTimeChanged([this] { updateTime(); });
  const bool creator = model_->isLocalUserCreate();
  resultButton_->setVisible(creator);
  voteNumberLabel_->setVisible(creator);
  numberContentLabel_->setVisible(creator);
  refresh();
}

DVNZVReceiveVoteVC::~DVNZVReceiveVoteVC() {
  // The model may outlive this view (its item holds it): it must not call back.
  model_->setChanged(nullptr);
  // The model tests its general callback before calling it, so a null one there simply means that
  // nobody listens.
  model_->setTimeChanged(nullptr);
}

QString DVNZVReceiveVoteVC::countText() const {
  const auto& info = model_->voteInfo();
  // Chained arg() calls fill the lowest-numbered marker left, so the order is asked, voted,
  // abstained: "%1/%2/%3" with 10, 6 and 1 gives "10/6/1". Translations may move the markers but
  // must keep their numbers.
  return getCommonStringByKey("UserCount").arg(info.allUserCount).arg(info.votedUserCount).arg(info.giveUpUserCount);
}

// A new language re-texts everything, the result cells' headings included.
void DVNZVReceiveVoteVC::languageChanged() { refresh(); }

void DVNZVReceiveVoteVC::applyTexts() {
  topicLabel_->setText(getCommonStringByKey("VoteTopic"));
  descLabel_->setText(getCommonStringByKey("VoteDescription"));
  voteMethodLabel_->setText(getCommonStringByKey("VoteMethod"));
  voteNumberLabel_->setText(getCommonStringByKey("VoteUserCount"));
  voteTimeLabel_->setText(getCommonStringByKey("VoteDuraTime"));
  methodContentLabel_->setText(model_->voteInfo().isRememberNameVote ? getCommonStringByKey("RegisteredVote")
                                                                     : getCommonStringByKey("NotRegisteredVote"));
  numberContentLabel_->setText(countText());
  voteButton_->setText(getCommonStringByKey("Voting"));
  discardButton_->setText(getCommonStringByKey("AbstainVoting"));
  // States 0 to 2 offer to stop the poll; from kVoteEnded (3) on, the same button offers the
  // export.
  resultButton_->setText(model_->type() < kVoteEnded ? getCommonStringByKey("StopVoting") : getCommonStringByKey("ExportVoteResult"));
  okButton_->setText(getCommonStringByKey("mainframeWnd_btn_Ok"));
  cancelButton_->setText(getCommonStringByKey("mainframeWnd_btn_Cancel"));
  updateTime();
}

void DVNZVReceiveVoteVC::updateTime() {
  // The poll's set duration fills the first marker and the remaining seconds the second.
  timeContentLabel_->setText(getCommonStringByKey("DuraTime").arg(model_->voteInfo().dura).arg(model_->seconds()));
}

void DVNZVReceiveVoteVC::refresh() {
  const auto& info = model_->voteInfo();
  topicContentLabel_->setText(zvcontrols::PeerText(info.name));
  descContentLabel_->setText(zvcontrols::PeerText(info.desc));
  const bool creator = model_->isLocalUserCreate();
  resultButton_->setVisible(creator);
  voteNumberLabel_->setVisible(creator);
  numberContentLabel_->setVisible(creator);
  voteButton_->setVisible(model_->voteButtonsShown());
  discardButton_->setVisible(model_->voteButtonsShown());
  voteButton_->setEnabled(model_->isCanUploadVotingResults());
  // Set before layoutHeader(), which reads the button's current width when placing it.
  resultButton_->setFixedWidth(model_->resultButtonIsExport() ? 140 : 100);
  applyTexts();
  layoutHeader();
  reloadTable();
}

void DVNZVReceiveVoteVC::layoutHeader() {
  // Leaves 30 pixels free on the right: a 600-pixel view gives 600 - 130 - 30 = 440. The lower
  // bound of 1 keeps the wrapping width positive in a very narrow view.
  const int contentWidth = std::max(1, width() - kContentLeft - 30);
  const QFont font = VoteOptionFont();
  QFontMetricsF metrics(font);
  // Every row is at least one line of the tallest kind (a line holding
  // Chinese takes a fallback font with a taller line), so single-line rows
  // stand at one pitch whatever their texts.
  const int lineHeight = std::max(kLineHeight, static_cast<int>(std::ceil(metrics.height())));
  auto heightOf = [&](const QString& text) {
    return std::max(lineHeight, static_cast<int>(std::ceil(metrics
        .boundingRect(QRectF(0, 0, contentWidth, 1000), Qt::TextWordWrap | Qt::TextWrapAnywhere, text).height())));
  };
  const int topicH = heightOf(topicContentLabel_->text());
  const int descH = heightOf(descContentLabel_->text());
  int y = 16;
  // Every row's first baseline lies at one depth below its top, the
  // deepest any of the texts needs (a line holding Chinese takes a fallback
  // font with a taller ascent): headings sit on their values' baselines and
  // the rows stand at one pitch.
  double baseline = 0;
  // Takes in the voter-count row as well, even when it is hidden from a voter.
  for (const auto& [heading, content] : headerRows())
    baseline = std::max({baseline, FirstAscent(heading->text(), font, kHeadingWidth),
                         FirstAscent(content->text(), font, contentWidth)});
  auto row = [&](QLabel* heading, QLabel* content) {
    const int h = heightOf(content->text());
    auto drop = [&](QLabel* label, int width) {
      // A label whose first line is shallower moves down by the difference: with a common baseline
      // of 16 and an ascent of 14 it drops 2 pixels.
      return static_cast<int>(std::lround(baseline - FirstAscent(label->text(), font, width)));
    };
    heading->setGeometry(20, y + drop(heading, kHeadingWidth), kHeadingWidth, lineHeight);
    content->setGeometry(kContentLeft, y + drop(content, contentWidth), contentWidth, h);
    y += h + kRowGap;
  };
  row(topicLabel_, topicContentLabel_);
  row(descLabel_, descContentLabel_);
  row(voteMethodLabel_, methodContentLabel_);
  row(voteTimeLabel_, timeContentLabel_);
  const bool creator = model_->isLocalUserCreate();
  if (creator) {
    row(voteNumberLabel_, numberContentLabel_);
    resultButton_->setGeometry(kContentLeft, y, resultButton_->width(), 30);
  }
  // With 20-pixel rows, a voter's four rows end at topicH + descH + 96, so 110 leaves 14 pixels
  // above the line. The creator's extra row and 30-pixel button end at 156, so 196 leaves 40.
  lineTop_ = topicH + descH + (creator ? 196 : 110);
  hLine_->setGeometry(20, lineTop_, std::max(1, width() - 40), 1);
  const int bottom = static_cast<int>(model_->tableBottomMargin());
  // For a height of 600, a line at 150 and the 86-pixel button margin, the table gets 600 - 150 -
  // 1 - 86 = 363 pixels. A view too short for that gets 0, not a negative height.
  tableView_->setGeometry(0, lineTop_ + 1, width(), std::max(0, height() - lineTop_ - 1 - bottom));
  // With the 86-pixel margin the 30-pixel buttons start 58 above the bottom edge and end 28 above
  // it. They stand 10 pixels either side of the middle.
  const int buttonsTop = height() - bottom + 28;
  discardButton_->setGeometry(width() / 2 - 130, buttonsTop, 120, 30);
  voteButton_->setGeometry(width() / 2 + 10, buttonsTop, 120, 30);
}

void DVNZVReceiveVoteVC::reloadTable() {
  // Nothing is measured before the view has its size (the first resize
  // comes before it is shown), so the heights are computed once.
  if (!sized_) return;
  // The rows leave room for the scroll bar whether it shows or not, so its
  // coming and going never changes the width and the heights stay valid.
  if (scrollBarRoom_ < 0) scrollBarRoom_ = tableView_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tableView_);
  const int width = std::max(1, tableView_->width() - scrollBarRoom_);
  // The width goes to the model before any row height is read, since wrapped option texts depend
  // on it.
  model_->setViewWidth(width);
  const int64_t rows = model_->numberOfRows();
  const bool result = model_->showsResultCell();
  const bool disabled = model_->optionsDisabled();
  const auto& items = model_->voteInfo().itemList;
  while (static_cast<int64_t>(cells_.size()) > rows) {
    delete cells_.back();
    cells_.pop_back();
  }
  double top = 0;
  for (int64_t row = 0; row < rows; ++row) {
    // A reference to the vector's own slot, so the assignments below store the new cell in cells_.
    // It stays valid because nothing is appended again within the same pass.
    DVNVoteCellView*& cell = row < static_cast<int64_t>(cells_.size()) ? cells_[static_cast<size_t>(row)]
                                                                        : cells_.emplace_back(nullptr);
    // Tick cells and result cells are different classes, so a row is rebuilt when the creator's
    // view counts its first vote and starts showing results.
    if (cell && cell->isResultCell() != result) {
      delete cell;
      cell = nullptr;
    }
    if (!cell) {
      cell = result ? new DVNVoteResultCellView(tableContent_) : new DVNVoteCellView(tableContent_);
      // A child added to a parent that is already visible stays hidden until it is shown itself.
      cell->show();
    }
    const double h = model_->rowHeight(row);
    // The exact sum is rounded for each row, so errors do not pile up: rows of 30.4 start at 0, 30
    // and 61. A height of kAbsentRowHeight rounds to zero pixels.
    cell->setGeometry(0, static_cast<int>(std::lround(top)), width, static_cast<int>(std::lround(h)));
    cell->setIndex(row + 1);
    const auto* heights = model_->cellFrames().voteCellSize();
    // Without measured heights for this row the cell gets an empty list, rather than a read past
    // the end.
    cell->setItemHeights(heights && row < static_cast<int64_t>(heights->size())
                             ? (*heights)[static_cast<size_t>(row)].itemHeights
                             : std::vector<float>{});
    // Relies on numberOfRows() never exceeding the item list's size.
    cell->setVoteItem(items[static_cast<size_t>(row)]);
    cell->setDelegate([this](DVNVoteCellView* c, int64_t option) { selectedCellView(c, option); });
    cell->setIsNotSelected(disabled);
    top += h;
  }
  tableContent_->resize(width, static_cast<int>(std::ceil(top)));
}

void DVNZVReceiveVoteVC::selectedCellView(DVNVoteCellView* cell, int64_t option) {
  // The row is looked up at click time, not stored in the cell; a cell no longer in the table is
  // ignored.
  auto it = std::find(cells_.begin(), cells_.end(), cell);
  if (it == cells_.end()) return;
  model_->selectedCellView(it - cells_.begin(), option);
}

void DVNZVReceiveVoteVC::resizeEvent(QResizeEvent*) {
  sized_ = true;
  layoutHeader();
  reloadTable();
}

void DVNZVReceiveVoteVC::onVoteButtonClicked() { model_->onVoteButtonClicked(); }
void DVNZVReceiveVoteVC::onDiscardButtonClicked() { model_->onDiscardButtonClicked(); }

void DVNZVReceiveVoteVC::showAlert(const QString& text) {
  zvcontrols::AlertSpec spec;
  spec.informative = text;
  spec.buttons = {getCommonStringByKey("mainframeWnd_btn_Ok")};
  // alertParent_ is a QPointer, which turns null when its widget is destroyed; the alert then
  // falls back to this view's own window.
  zvcontrols::ShowAlert(alertParent_ ? alertParent_.data() : window(), spec, nullptr);
}

void DVNZVReceiveVoteVC::onResultButtonClicked() {
  std::optional<VoteExportResult> done = model_->onResultButtonClicked(documents_ ? documents_() : std::string());
  // No result means no export took place, as when the click stopped the poll, so there is nothing
  // to report.
  if (!done) return;
  switch (done->status) {
    case VoteExportStatus::kFolderError:
      showAlert(zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("CreateResultDocumentsError")));
      return;
    case VoteExportStatus::kFileError:
      showAlert(zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("CreateResultFileError")));
      return;
    case VoteExportStatus::kWriteError:
      // This key is not Latin-1, so it goes straight to the table: the local helper's fromLatin1()
      // would garble it and the lookup would miss.
      showAlert(zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("保存失败")));
      return;
    case VoteExportStatus::kSaved:
      break;
  }
  if (saveCompleteWindow_->isVisible()) return;
  okButton_->setText(getCommonStringByKey("mainframeWnd_btn_Ok"));
  cancelButton_->setText(getCommonStringByKey("mainframeWnd_btn_Cancel"));
  saveResultHintLabel_->setText(
      zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("SaveVoteResultHint"))
          .arg(QString::fromStdString(model_->directPath())));
  // The message ends in the folder's path: one line as wide as it needs
  // (within the window), so the path never breaks at its blanks or
  // slashes, and the window no taller than its message and buttons.
  zvcontrols::FitNoticeLabel(saveResultHintLabel_, 320, std::max(320, window()->width() * 3 / 4));
  // Must follow the label's fitting, as the window takes its size from the label through the
  // layout.
  saveCompleteWindow_->adjustSize();
  saveCompleteWindow_->show();
  saveCompleteWindow_->raise();
  saveCompleteWindow_->activateWindow();
}

void DVNZVReceiveVoteVC::onOkButtonClicked() {
  // With no saved path the click just closes the message.
  if (openFolder_ && !model_->directPath().empty()) openFolder_(model_->directPath());
  saveCompleteWindow_->close();
}

void DVNZVReceiveVoteVC::onCancelButtonClicked() { saveCompleteWindow_->close(); }

}  // namespace zvpolls
