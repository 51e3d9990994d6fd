/*
 * Draws the chat history as one scrolling, selectable, read-only text. Model rows arrive as rich
 * text, are reduced to plain text with formats and links, and are laid out once for their height;
 * older layouts are then freed and rebuilt when a line is drawn or hit. Lines are known by ids
 * that keep counting while the front is dropped, so selections and the layout queue survive
 * removals. Heights are summed per chunk of ids and in total, and UpdateRange carries the total to
 * the scroll bar. Keys, mouse and screen readers all act on the same anchor and cursor.
 */
#include "app/ui/meeting/chat/chat_history_view.h"

#include <QAbstractItemModel>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "app/ui/meeting/chat/chat_history_model.h"

namespace zvchat {
namespace {

// Lines per chunk of summed heights: finding a line by its height walks
// the chunks, then the lines of one chunk.
constexpr int64_t kChunk = 128;
// Layouts kept (the newest appended or drawn): more than a screen holds.
constexpr size_t kKeptLayouts = 128;
// Distinct formats remembered for sharing between lines.
constexpr size_t kFormatsSeen = 16;
// Space around the text, as a text view leaves.
constexpr int kMargin = 4;

// As a reader copies text: a no-break space as a space, a line break within
// a line as a new line.
QString Readable(QString text) {
  // Each replacement swaps one QChar for one QChar, so offsets counted in a line's stored text
  // also fit the readable text.
  text.replace(QChar::Nbsp, QLatin1Char(' '));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return text;
}

// Chunks are cut by id, not by row: ids 0 to 127 are chunk 0 and 128 to 255 chunk 1. Dropping
// lines at the front therefore never moves a line into another chunk.
int64_t ChunkOf(int64_t id) { return id / kChunk; }

// What a screen reader reads: the history as read-only text, with its
// selection.
class HistoryAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit HistoryAccessible(ChatHistoryView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  // QAccessibleInterface::textInterface() goes through this cast, so the text methods below are
  // reached only because it answers for TextInterface.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return view()->toPlainText();
    return QAccessibleWidget::text(t);
  }

  // Offsets count characters of toPlainText(), the smaller one first whichever way the selection
  // was made; without a selection both are 0.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !view()->hasSelection()) return;
    const int a = view()->offsetOf(view()->selectionAnchor());
    const int b = view()->offsetOf(view()->selectionPosition());
    *start = std::min(a, b);
    *end = std::max(a, b);
  }
  int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
  // The view holds one selection, so adding one replaces what was selected.
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override {
    // The selection collapses onto its moving end, which leaves the caret where it was.
    const ChatHistoryView::Position at = view()->selectionPosition();
    view()->setSelection(at, at);
  }
  void setSelection(int, int start, int end) override {
    view()->setSelection(view()->positionOfOffset(start), view()->positionOfOffset(end));
  }
  int cursorPosition() const override { return view()->offsetOf(view()->selectionPosition()); }
  void setCursorPosition(int position) override {
    const ChatHistoryView::Position at = view()->positionOfOffset(position);
    view()->setSelection(at, at);
  }
  QString text(int start, int end) const override {
    const QString all = view()->toPlainText();
    // start is clamped first because it is the lower bound for end, and std::clamp needs its
    // bounds in order. For 40 characters, start 50 and end 10 both become 40 and the text is
    // empty.
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = std::clamp(end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(view()->toPlainText().size()); }
  QRect characterRect(int offset) const override {
    QRect rect = view()->characterRect(view()->positionOfOffset(offset));
    // The view answers in viewport coordinates, while accessibility clients expect screen
    // coordinates.
    rect.moveTopLeft(view()->viewport()->mapToGlobal(rect.topLeft()));
    return rect;
  }
  int offsetAtPoint(const QPoint& point) const override {
    return view()->offsetOf(view()->positionAt(view()->viewport()->mapFromGlobal(point)));
  }
  void scrollToSubstring(int start, int) override {
    const QRect rect = view()->characterRect(view()->positionOfOffset(start));
    QScrollBar* bar = view()->verticalScrollBar();
    // Scrolling by rect.top() brings the text to the top edge from either side: a top of 300
    // scrolls on by 300 pixels, a top of -40 scrolls back by 40.
    if (rect.top() < 0 || rect.bottom() > view()->viewport()->height()) bar->setValue(bar->value() + rect.top());
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 private:
  // The cast holds because the factory below builds this class only for a ChatHistoryView.
  ChatHistoryView* view() const { return static_cast<ChatHistoryView*>(widget()); }
};

QAccessibleInterface* HistoryAccessibleFactory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String(ChatHistoryView::staticMetaObject.className()) && object &&
      object->isWidgetType()) {
    return new HistoryAccessible(static_cast<ChatHistoryView*>(object));
  }
  // Null tells Qt to go on asking its other factories for this object.
  return nullptr;
}

}  // namespace

ChatHistoryView::ChatHistoryView(QWidget* parent)
    : QAbstractScrollArea(parent), reader_(std::make_unique<QTextDocument>()) {
  // The reader document is refilled for each line and only read from, so an undo stack would be
  // wasted.
  reader_->setUndoRedoEnabled(false);
  // The static initialiser runs once per process, so the first view made installs the factory for
  // later ones too.
  static const bool accessible = [] {
    QAccessible::installFactory(HistoryAccessibleFactory);
    return true;
  }();
  (void)accessible;
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setCursor(Qt::IBeamCursor);
  // Without tracking, move events come only while a button is held, and the hand cursor over links
  // would not appear.
  viewport()->setMouseTracking(true);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  // Reaching the end turns following on and scrolling away turns it off. Range changes can fire
  // this signal as well, so code that changes the range copies the flag beforehand.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { following_end_ = value >= verticalScrollBar()->maximum(); });
  UpdateRange();
}

ChatHistoryView::~ChatHistoryView() = default;

void ChatHistoryView::setHistoryModel(QAbstractItemModel* model) {
  // The former model must stop reporting here, or its rows would go on changing lines that now
  // belong to the new one.
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  if (model_) {
    // Inserted rows are read after the insertion, when the model can answer for them; a removal
    // needs only its row numbers and is followed before it happens.
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsInserted(first, last); });
    connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { rowsAboutToBeRemoved(first, last); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { reset(); });
  }
  reset();
}

// Drops every line and reads the model anew through rowsInserted, so lines are built in one place.
// The first id moves past the old ones before the list is cleared: 200 lines starting at id 0 make
// the next first id 200.
void ChatHistoryView::reset() {
  // Ids go on counting: a selection of a line gone never lands on a new one.
  first_id_ += static_cast<int64_t>(lines_.size());
  lines_.clear();
  laid_out_.clear();
  chunk_heights_.clear();
  // The first chunk may start part way in: with first id 200 it is chunk 1, and chunk_heights_[0]
  // then sums ids 200 to 255.
  first_chunk_ = ChunkOf(first_id_);
  total_height_ = 0;
  anchor_ = cursor_ = Place{first_id_, 0};
  // Set before rowsInserted, whose UpdateRange reads the flag, so a newly read history opens at
  // its newest line.
  following_end_ = true;
  if (model_ && model_->rowCount() > 0) {
    rowsInserted(0, model_->rowCount() - 1);
  } else {
    UpdateRange();
    viewport()->update();
  }
}

ChatHistoryView::Line ChatHistoryView::ReadLine(const QString& html) {
  Line line;
  // The rich text is read for its runs' formats and links; the runs' text
  // is kept as text and laid out as such.
  reader_->setHtml(html);
  for (QTextBlock block = reader_->begin(); block.isValid(); block = block.next()) {
    // A further paragraph becomes a line separator, at which QTextLayout breaks, so one model row
    // stays one text with one set of offsets.
    if (block != reader_->begin()) line.text += QChar::LineSeparator;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const int start = static_cast<int>(line.text.size());
      line.text += fragment.text();
      const QTextCharFormat format = fragment.charFormat();
      const QString href = format.isAnchor() ? format.anchorHref() : QString();
      if (!href.isEmpty()) {
        // Neighbouring fragments with the same target form one link, so Tab stops once for it. A
        // fragment at 5 of length 3 followed by one at 8 of length 4 gives a link at 5 of length
        // 7.
        if (!line.links.empty() && line.links.back().href == href &&
            line.links.back().start + line.links.back().length == start) {
          line.links.back().length += fragment.length();
        } else {
          line.links.push_back({start, fragment.length(), href});
        }
      }
      // Only what the runs say differently from the view's own text; the
      // few distinct formats are shared by every line that uses them.
      if (format.properties().isEmpty()) continue;
      // Using the stored format makes lines share its data, as Qt's text formats are implicitly
      // shared. When 16 are remembered the oldest makes way, which costs sharing later but changes
      // no line's look.
      auto seen = std::find(formats_seen_.begin(), formats_seen_.end(), format);
      if (seen == formats_seen_.end()) {
        if (formats_seen_.size() >= kFormatsSeen) formats_seen_.erase(formats_seen_.begin());
        seen = formats_seen_.insert(formats_seen_.end(), format);
      }
      line.formats.push_back({start, fragment.length(), *seen});
    }
  }
  // The direction follows the first strongly directed character, so each line has its own,
  // whatever the direction of the window.
  line.right_to_left = line.text.isRightToLeft();
  return line;
}

void ChatHistoryView::rowsInserted(int first, int last) {
  if (!model_) return;
  // Rows only ever come at the end.
  if (first != lineCount()) {
    // Other rows would be paired with the wrong texts, so all is read again. This cannot loop:
    // reset() empties the list and calls back with first 0. In the usual case a full history of
    // 5000 drops 50, and the new rows start at 4950, the count left here.
    reset();
    return;
  }
  for (int row = first; row <= last; ++row) {
    lines_.push_back(ReadLine(model_->index(row, 0).data(ChatHistoryModel::kHtmlRole).toString()));
    // The chunk's sum has to exist before LayOut, because SetHeight books the new line's height
    // there.
    const int64_t id = first_id_ + static_cast<int64_t>(lines_.size()) - 1;
    while (ChunkOf(id) >= first_chunk_ + static_cast<int64_t>(chunk_heights_.size())) chunk_heights_.push_back(0);
    LayOut(id);
  }
  // Done once for the whole batch, after all heights are known; a view that follows the end moves
  // to the new end here.
  UpdateRange();
  viewport()->update();
  // offsetOf walks every line before the new ones, so this is done only while an accessibility
  // client is active.
  if (QAccessible::isActive()) {
    // A screen reader hears of the new lines as text inserted at the end.
    const Position from{first, 0};
    // The largest int stands for the end of the last line and is clamped to it. If lines stood
    // before, the joining line break belongs to the insertion, which then begins one character
    // earlier: lines starting at offset 120 are reported from 119.
    QString added = TextBetween(ToPlace(from), ToPlace({last, std::numeric_limits<int>::max()}));
    if (first > 0) added.prepend(QLatin1Char('\n'));
    QAccessibleTextInsertEvent inserted(this, offsetOf(from) - (first > 0 ? 1 : 0), added);
    QAccessible::updateAccessibility(&inserted);
  }
}

void ChatHistoryView::rowsAboutToBeRemoved(int first, int last) {
  // The history only drops from the front.
  if (first != 0 || lines_.empty()) {
    reset();
    return;
  }
  const int count = std::min(last - first + 1, lineCount());
  if (QAccessible::isActive()) {
    // Read while the lines still exist. Ending at offset 0 of the first line that stays takes in
    // the line break before it; when no line stays, that id is not found and no break is added.
    QString removed = TextBetween({first_id_, 0}, Place{first_id_ + count, 0});
    QAccessibleTextRemoveEvent event(this, 0, removed);
    QAccessible::updateAccessibility(&event);
  }
  QScrollBar* bar = verticalScrollBar();
  const bool following = following_end_;
  int64_t dropped_height = 0;
  for (int i = 0; i < count; ++i) {
    dropped_height += lines_.front().height;
    // The height leaves its chunk while first_id_ still names this line; only then may the line be
    // popped and the id advance.
    chunk_heights_[static_cast<size_t>(ChunkOf(first_id_) - first_chunk_)] -= lines_.front().height;
    lines_.pop_front();
    ++first_id_;
  }
  total_height_ -= dropped_height;
  // Chunks passed entirely go as well, which keeps index 0 at first_chunk_. If the first id moves
  // from 100 to 300, chunks 0 and 1 go and chunk 2 comes first.
  while (first_chunk_ < ChunkOf(first_id_) && !chunk_heights_.empty()) {
    chunk_heights_.pop_front();
    ++first_chunk_;
  }
  if (chunk_heights_.empty()) first_chunk_ = ChunkOf(first_id_);
  while (!laid_out_.empty() && laid_out_.front() < first_id_) laid_out_.pop_front();
  // Ends in dropped lines move to the start of the first line left, so a selection that lay wholly
  // in them becomes empty.
  anchor_ = Clamp(anchor_);
  cursor_ = Clamp(cursor_);
  // A reader scrolled back keeps the lines in front of them: the content
  // above moves up by the height that went.
  const int64_t kept_value = std::max<int64_t>(0, bar->value() - dropped_height);
  // kept_value is taken before this call, because the shorter range may clamp the bar. A reader at
  // 900 who loses 200 pixels above ends at 700, while one following the end is put there by
  // UpdateRange.
  UpdateRange();
  if (!following) bar->setValue(static_cast<int>(std::min<int64_t>(kept_value, bar->maximum())));
  viewport()->update();
}

// Null for ids already dropped or past the end; the loops over ids use that as their stop.
ChatHistoryView::Line* ChatHistoryView::LineById(int64_t id) {
  if (id < first_id_ || id - first_id_ >= static_cast<int64_t>(lines_.size())) return nullptr;
  return &lines_[static_cast<size_t>(id - first_id_)];
}

const ChatHistoryView::Line* ChatHistoryView::LineById(int64_t id) const {
  return const_cast<ChatHistoryView*>(this)->LineById(id);
}

// At least one pixel, as a very narrow viewport would give a negative width: 5 pixels less two
// margins of 4 is -3.
int ChatHistoryView::TextWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

// Gives the line's layout, building or refreshing it if needed, and records its height. The id
// must be of an existing line. The reference holds only until later calls for other lines, which
// may free this layout, so callers take what they need first.
QTextLayout& ChatHistoryView::LayOut(int64_t id) {
  Line& line = *LineById(id);
  const int width = TextWidth();
  // generation_ counts font and style changes, so a layout is reused only for the same font and
  // width. Stale ones wait until somebody needs them, which spares laying out the whole history on
  // each resize.
  if (line.layout && line.laid_at == generation_ && line.laid_width == width) return *line.layout;
  if (!line.layout) {
    line.layout = std::make_unique<QTextLayout>(line.text, font(), viewport());
    line.layout->setFormats(line.formats);
    QTextOption option;
    // A word wider than the view, such as a long address, is broken anywhere; there is no
    // horizontal scroll bar to reach the rest.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(line.right_to_left ? Qt::RightToLeft : Qt::LeftToRight);
    line.layout->setTextOption(option);
    line.layout->setCacheEnabled(true);
    laid_out_.push_back(id);
    // Only the newest few layouts stay; the others are laid out again when
    // they are drawn.
    if (laid_out_.size() > kKeptLayouts) {
      // Half go at once, so this clearing does not run for each new layout: the 129th frees the 64
      // oldest and leaves 65. Ids whose lines are gone give null and only leave the queue.
      for (size_t i = 0; i < kKeptLayouts / 2; ++i) {
        if (Line* old = LineById(laid_out_.front()); old && old != &line) old->layout.reset();
        laid_out_.pop_front();
      }
    }
  } else {
    // A kept layout still has its text, formats and options; the font is what may have changed.
    line.layout->setFont(font());
  }
  QTextLayout& layout = *line.layout;
  layout.beginLayout();
  // Wrapped lines are stacked by their own heights: three of 15.2 stand at 0, 15.2 and 30.4, and
  // their sum of 45.6 becomes a height of 46. Whole pixels keep the sums exact and neighbours from
  // overlapping.
  qreal y = 0;
  for (;;) {
    QTextLine text_line = layout.createLine();
    if (!text_line.isValid()) break;
    text_line.setLineWidth(width);
    text_line.setPosition(QPointF(0, y));
    y += text_line.height();
  }
  layout.endLayout();
  line.laid_at = generation_;
  line.laid_width = width;
  SetHeight(id, static_cast<int>(std::ceil(y)));
  return layout;
}

// Only the difference is booked, which keeps the chunk's sum and the total equal to the heights of
// their lines. Heights should change through here alone while a line is kept.
void ChatHistoryView::SetHeight(int64_t id, int height) {
  Line& line = *LineById(id);
  const int delta = height - line.height;
  if (delta == 0) return;
  line.height = height;
  chunk_heights_[static_cast<size_t>(ChunkOf(id) - first_chunk_)] += delta;
  total_height_ += delta;
}

// Finds the line at content height y, which excludes the margin, and that line's top. With lines
// of 20 pixels from id 0 a chunk is 2560 high: y 3010 skips chunk 0, then 22 lines, and gives id
// 150 with top 3000. A y past the end gives the last line, a negative one the first.
int64_t ChatHistoryView::LineAtY(int64_t y, int64_t* top) const {
  *top = 0;
  if (lines_.empty()) return first_id_;
  int64_t chunk_top = 0;
  size_t chunk = 0;
  while (chunk + 1 < chunk_heights_.size() && chunk_top + chunk_heights_[chunk] <= y) chunk_top += chunk_heights_[chunk++];
  const int64_t last_id = first_id_ + static_cast<int64_t>(lines_.size()) - 1;
  // The first chunk may have lost its front lines, so the walk starts at the first id that exists.
  int64_t id = std::max(first_id_, (first_chunk_ + static_cast<int64_t>(chunk)) * kChunk);
  int64_t line_top = chunk_top;
  while (id < last_id && line_top + LineById(id)->height <= y) line_top += LineById(id++)->height;
  *top = line_top;
  return id;
}

// The reverse of LineAtY: whole chunks before the line, then the lines before it in its own chunk.
// For id 150 at 20 pixels a line that is 2560 plus 22 times 20, or 3000.
int64_t ChatHistoryView::TopOf(int64_t id) const {
  int64_t top = 0;
  const int64_t chunk = ChunkOf(id);
  for (int64_t c = first_chunk_; c < chunk; ++c) top += chunk_heights_[static_cast<size_t>(c - first_chunk_)];
  for (int64_t i = std::max(first_id_, chunk * kChunk); i < id; ++i) top += LineById(i)->height;
  return top;
}

void ChatHistoryView::UpdateRange() {
  QScrollBar* bar = verticalScrollBar();
  // setRange may clamp the value and fire valueChanged, which rewrites following_end_, so the flag
  // is copied first.
  const bool following = following_end_;
  // The page leaves out both margins. With 1000 pixels of text and a viewport of 308, the page is
  // 300 and the maximum 700; at that value the text ends at 304, with the bottom margin below it.
  const int page = std::max(0, viewport()->height() - 2 * kMargin);
  bar->setRange(0, static_cast<int>(std::max<int64_t>(0, total_height_ - page)));
  bar->setPageStep(page);
  bar->setSingleStep(std::max(1, fontMetrics().height()));
  if (following) bar->setValue(bar->maximum());
  // A history too short to scroll has value and maximum both 0 and counts as being at the end, so
  // it is followed once it grows.
  following_end_ = following || bar->value() >= bar->maximum();
}

void ChatHistoryView::LayOutVisible() {
  // Laying out a line in view may change its height and, at the end, where
  // the view stands: again until nothing moves (a few rounds at most).
  for (int round = 0; round < 4 && !lines_.empty(); ++round) {
    const int64_t changed_before = total_height_;
    const int64_t value = verticalScrollBar()->value();
    int64_t top = 0;
    int64_t id = LineAtY(value, &top);
    for (const Line* line = LineById(id); line && top < value + viewport()->height(); line = LineById(++id)) {
      LayOut(id);
      // The height is read after LayOut, so lines that became shorter let further ones into view
      // within the same round.
      top += LineById(id)->height;
    }
    if (total_height_ == changed_before) break;
    // The range has to follow the new total before the next round, since a view at the end then
    // starts from another line.
    UpdateRange();
  }
}

void ChatHistoryView::paintEvent(QPaintEvent* event) {
  LayOutVisible();
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  // Read only after LayOutVisible, which may have moved the bar.
  const int64_t value = verticalScrollBar()->value();
  // A selection made upwards has its cursor before its anchor; painting needs the two in text
  // order.
  const Place from = std::min(anchor_, cursor_);
  const Place to = std::max(anchor_, cursor_);
  int64_t top = 0;
  for (int64_t id = LineAtY(value, &top); LineById(id) && top < value + viewport()->height(); ++id) {
    QTextLayout& layout = LayOut(id);
    const Line& line = *LineById(id);
    QList<QTextLayout::FormatRange> selections;
    if (from != to && id >= from.id && id <= to.id) {
      const int start = id == from.id ? from.offset : 0;
      const int end = id == to.id ? to.offset : static_cast<int>(line.text.size());
      QTextCharFormat selected;
      selected.setBackground(palette().brush(QPalette::Highlight));
      selected.setForeground(palette().brush(QPalette::HighlightedText));
      if (end > start) selections.push_back({start, end - start, selected});
    }
    // Content height becomes viewport height by taking off the scroll value and adding the margin;
    // the event's rectangle lets the layout skip wrapped lines outside it.
    layout.draw(&painter, QPointF(kMargin, kMargin + top - value), selections, event->rect());
    top += line.height;
  }
}

// Lines out of view keep the height of their former width until LayOut meets them, so the range
// set here is an estimate that drawing corrects.
void ChatHistoryView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new width wraps the lines anew as they are drawn; a reader at the
  // end stays there.
  UpdateRange();
}

void ChatHistoryView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // Raising the count makes every layout stale at once without touching the lines; each is
    // redone when next needed.
    ++generation_;
    UpdateRange();
    viewport()->update();
  }
}

// Rows count from the oldest line still kept, so row 0 is first_id_. A row out of range gives an
// empty text here, and an equally neutral answer in the accessors below.
QString ChatHistoryView::lineText(int line) const {
  return line >= 0 && line < lineCount() ? lines_[static_cast<size_t>(line)].text : QString();
}

Qt::LayoutDirection ChatHistoryView::lineDirection(int line) const {
  return line >= 0 && line < lineCount() && lines_[static_cast<size_t>(line)].right_to_left ? Qt::RightToLeft
                                                                                           : Qt::LeftToRight;
}

std::vector<ChatHistoryView::Link> ChatHistoryView::lineLinks(int line) const {
  return line >= 0 && line < lineCount() ? lines_[static_cast<size_t>(line)].links : std::vector<Link>();
}

QList<QTextLayout::FormatRange> ChatHistoryView::lineFormats(int line) const {
  return line >= 0 && line < lineCount() ? lines_[static_cast<size_t>(line)].formats
                                         : QList<QTextLayout::FormatRange>();
}

// The pointer is good only until other lines are laid out or this one is dropped. The range is
// updated because laying out may have changed the line's height.
const QTextLayout* ChatHistoryView::lineLayout(int line) {
  if (line < 0 || line >= lineCount()) return nullptr;
  const QTextLayout* layout = &LayOut(first_id_ + line);
  UpdateRange();
  return layout;
}

QString ChatHistoryView::toPlainText() const {
  QString text;
  for (const Line& line : lines_) {
    // The second test gives a break even after an empty first line, in step with offsetOf, which
    // counts one character for each line end.
    if (!text.isEmpty() || &line != &lines_.front()) text += QLatin1Char('\n');
    text += line.text;
  }
  return Readable(text);
}

int ChatHistoryView::offsetOf(Position position) const {
  const Place place = ToPlace(position);
  int offset = 0;
  for (int64_t id = first_id_; id < place.id; ++id) offset += static_cast<int>(LineById(id)->text.size()) + 1;
  return offset + place.offset;
}

ChatHistoryView::Position ChatHistoryView::positionOfOffset(int offset) const {
  int line = 0;
  for (const Line& l : lines_) {
    if (offset <= l.text.size() || line + 1 == lineCount()) return ToPosition(Clamp({first_id_ + line, offset}));
    offset -= static_cast<int>(l.text.size()) + 1;
    ++line;
  }
  return {0, 0};
}

// Brings any place onto existing text. Callers rely on this for shorthand: an id one past the last
// line means the end of the history, and the largest int as offset means the end of a line.
ChatHistoryView::Place ChatHistoryView::Clamp(Place place) const {
  if (lines_.empty()) return {first_id_, 0};
  if (place.id < first_id_) return {first_id_, 0};
  const int64_t last = first_id_ + lineCount() - 1;
  if (place.id > last) return {last, static_cast<int>(lines_.back().text.size())};
  return {place.id, std::clamp(place.offset, 0, static_cast<int>(LineById(place.id)->text.size()))};
}

// A Position holds a row and is good only until the front is dropped: after 50 lines go, row 60 is
// row 10. What is kept across removals is therefore stored as a Place, with the id.
ChatHistoryView::Position ChatHistoryView::ToPosition(Place place) const {
  return {static_cast<int>(place.id - first_id_), place.offset};
}

ChatHistoryView::Place ChatHistoryView::ToPlace(Position position) const {
  return Clamp({first_id_ + position.line, position.offset});
}

// Two equal places leave a caret without a selection. The view is repainted but not scrolled to
// the new place.
void ChatHistoryView::setSelection(Position anchor, Position position) {
  anchor_ = ToPlace(anchor);
  cursor_ = ToPlace(position);
  viewport()->update();
}

ChatHistoryView::Position ChatHistoryView::selectionAnchor() const { return ToPosition(anchor_); }
ChatHistoryView::Position ChatHistoryView::selectionPosition() const { return ToPosition(cursor_); }

// Expects from in text order before to. Both lines are included, ids without a line are skipped,
// and an end offset beyond its line is cut at the line's end.
QString ChatHistoryView::TextBetween(Place from, Place to) const {
  QString text;
  for (int64_t id = from.id; id <= to.id; ++id) {
    const Line* line = LineById(id);
    if (!line) continue;
    if (id != from.id) text += QLatin1Char('\n');
    const int start = id == from.id ? from.offset : 0;
    const int end = id == to.id ? to.offset : static_cast<int>(line->text.size());
    text += line->text.mid(start, std::max(0, end - start));
  }
  return Readable(text);
}

QString ChatHistoryView::selectedText() const {
  return TextBetween(std::min(anchor_, cursor_), std::max(anchor_, cursor_));
}

void ChatHistoryView::selectAll() {
  if (lines_.empty()) return;
  anchor_ = {first_id_, 0};
  // The id past the last line is clamped to the end of the last line.
  cursor_ = Clamp({first_id_ + lineCount(), 0});
  viewport()->update();
}

void ChatHistoryView::copy() const {
  if (hasSelection()) QApplication::clipboard()->setText(selectedText());
}

ChatHistoryView::Place ChatHistoryView::PlaceAtContent(qreal x, int64_t y) {
  if (lines_.empty()) return {first_id_, 0};
  // Heights above the text give its start and those below it its end, so a drag out of the text
  // selects up to that end.
  if (y < 0) return {first_id_, 0};
  if (y >= total_height_) return Clamp({first_id_ + lineCount(), 0});
  int64_t top = 0;
  const int64_t id = LineAtY(y, &top);
  QTextLayout& layout = LayOut(id);
  const qreal within = static_cast<qreal>(y - top);
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine text_line = layout.lineAt(i);
    // The last wrapped line takes whatever lies lower, as LayOut may just have made the line
    // shorter than LineAtY knew.
    if (within < text_line.y() + text_line.height() || i + 1 == layout.lineCount()) {
      return {id, text_line.xToCursor(x)};
    }
  }
  return {id, 0};
}

ChatHistoryView::Position ChatHistoryView::positionAt(const QPoint& point) {
  const Place place = PlaceAtContent(point.x() - kMargin, verticalScrollBar()->value() + point.y() - kMargin);
  // The hit may have changed a line's height. The place is already fixed by then, so a moving
  // scroll bar cannot shift it.
  UpdateRange();
  return ToPosition(place);
}

// The caret's rectangle in viewport coordinates. The order matters: LayOut can change the height
// and UpdateRange the scroll value, and both enter the top computed after them.
QRect ChatHistoryView::PlaceRect(Place place) {
  place = Clamp(place);
  if (!LineById(place.id)) return QRect(kMargin, kMargin, 1, fontMetrics().height());
  QTextLayout& layout = LayOut(place.id);
  UpdateRange();
  const int64_t top = TopOf(place.id) - verticalScrollBar()->value() + kMargin;
  QTextLine text_line = layout.lineForTextPosition(place.offset);
  if (!text_line.isValid()) text_line = layout.lineAt(std::max(0, layout.lineCount() - 1));
  if (!text_line.isValid()) return QRect(kMargin, static_cast<int>(top), 1, fontMetrics().height());
  const qreal x = text_line.cursorToX(place.offset);
  return QRect(static_cast<int>(kMargin + x), static_cast<int>(top + text_line.y()), 1,
               static_cast<int>(std::ceil(text_line.height())));
}

QRect ChatHistoryView::characterRect(Position at) { return PlaceRect(ToPlace(at)); }

QString ChatHistoryView::LinkAt(Place place) const {
  const Line* line = LineById(place.id);
  if (!line) return {};
  for (const Link& link : line->links) {
    // The end is exclusive: a link at 5 of length 3 covers offsets 5 to 7, and 8 is already
    // outside it.
    if (place.offset >= link.start && place.offset < link.start + link.length) return link.href;
  }
  return {};
}

QString ChatHistoryView::anchorAt(const QPoint& point) {
  const int64_t y = verticalScrollBar()->value() + point.y() - kMargin;
  // Unlike PlaceAtContent, which goes to the nearest text, blank space above or below the lines is
  // never a link.
  if (lines_.empty() || y < 0 || y >= total_height_) return {};
  int64_t top = 0;
  const int64_t id = LineAtY(y, &top);
  QTextLayout& layout = LayOut(id);
  const qreal x = point.x() - kMargin;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine text_line = layout.lineAt(i);
    if (static_cast<qreal>(y - top) >= text_line.y() + text_line.height()) continue;
    if (static_cast<qreal>(y - top) < text_line.y()) return {};
    // The character under the point, not the caret place nearest to it.
    const int offset = text_line.xToCursor(x, QTextLine::CursorOnCharacter);
    // In right-to-left text the later offset lies further left, hence the minimum and maximum.
    // xToCursor answers even for a point beside the text, so without the range test blank space
    // after a closing link would act as that link.
    const qreal left = std::min(text_line.cursorToX(offset), text_line.cursorToX(offset + 1));
    const qreal right = std::max(text_line.cursorToX(offset), text_line.cursorToX(offset + 1));
    if (x < left || x > right) return {};
    return LinkAt({id, offset});
  }
  return {};
}

// Scrolls only as far as needed, plus the margin: a bottom of 320 in a viewport of 300 moves on by
// 24, a top of -10 moves back by 14.
void ChatHistoryView::EnsureVisible(Place place) {
  const QRect rect = PlaceRect(place);
  QScrollBar* bar = verticalScrollBar();
  if (rect.top() < 0) {
    bar->setValue(bar->value() + rect.top() - kMargin);
  } else if (rect.bottom() > viewport()->height()) {
    bar->setValue(bar->value() + rect.bottom() - viewport()->height() + kMargin);
  }
}

void ChatHistoryView::MoveCursor(Place to, bool extend) {
  cursor_ = Clamp(to);
  // Keeping the anchor is what makes a move with Shift extend the selection.
  if (!extend) anchor_ = cursor_;
  EnsureVisible(cursor_);
  viewport()->update();
}

void ChatHistoryView::activate(const QString& href) {
  if (!href.isEmpty() && on_link_) on_link_(href.toStdString());
}

void ChatHistoryView::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // The link is only remembered here and followed on release. Other buttons clear it, so their
  // release follows nothing.
  pressed_anchor_ = event->button() == Qt::LeftButton ? anchorAt(at) : QString();
  pressed_at_ = at;
  if (event->button() != Qt::LeftButton) return;
  const Place place = ToPlace(positionAt(at));
  cursor_ = place;
  // With Shift held the old anchor stays and the click extends the selection to this point.
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = place;
  selecting_ = true;
  viewport()->update();
}

void ChatHistoryView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (selecting_ && (event->buttons() & Qt::LeftButton)) {
    // Dragging past the top or bottom edge scrolls the history along.
    QScrollBar* bar = verticalScrollBar();
    // The scroll step is the distance past the edge, so 12 pixels above the view scrolls back by
    // 12. The cursor is looked up afterwards, against the new scroll value.
    if (at.y() < 0) bar->setValue(bar->value() + at.y());
    if (at.y() > viewport()->height()) bar->setValue(bar->value() + at.y() - viewport()->height());
    cursor_ = ToPlace(positionAt(at));
    viewport()->update();
    return;
  }
  if (event->buttons() == Qt::NoButton) {
    viewport()->setCursor(anchorAt(at).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
  }
}

void ChatHistoryView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    selecting_ = false;
    // Where the platform has a separate mouse selection, as X11 does, the finished selection goes
    // there and the ordinary clipboard is left alone.
    if (hasSelection() && QApplication::clipboard()->supportsSelection()) {
      QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
    }
  }
  // Taking the link out clears it for every kind of release, so one press can follow a link at
  // most once.
  const QString pressed = std::exchange(pressed_anchor_, QString());
  if (event->button() != Qt::LeftButton || pressed.isEmpty()) return;
  // A click: pressed and released on the same link, not a drag that
  // selects across it.
  const QPoint at = event->position().toPoint();
  // The distance is the sum of both directions: with a drag distance of 10, moving 6 across and 4
  // down is already a drag.
  if ((at - pressed_at_).manhattanLength() >= QApplication::startDragDistance() || anchorAt(at) != pressed) return;
  activate(pressed);
}

// Qt sends the second press here instead of to mousePressEvent. The first release has cleared
// pressed_anchor_, so the release after a double click follows no link.
void ChatHistoryView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The word under the pointer.
  const Place place = ToPlace(positionAt(event->position().toPoint()));
  const Line* line = LineById(place.id);
  if (!line || line->text.isEmpty()) return;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, line->text);
  finder.setPosition(std::min(place.offset, static_cast<int>(line->text.size())));
  // In "hello world", offset 2 goes back to 0 and selects up to 5. Offset 11, the end of the text,
  // also goes back, to 6, so the last word is found there too.
  const int start = finder.isAtBoundary() && place.offset < line->text.size() ? place.offset
                                                                               : static_cast<int>(finder.toPreviousBoundary());
  finder.setPosition(start);
  const int end = static_cast<int>(finder.toNextBoundary());
  if (start < 0 || end <= start) return;
  anchor_ = {place.id, start};
  cursor_ = {place.id, end};
  // Small moves before the button is released must not drag the word's selection along.
  selecting_ = false;
  viewport()->update();
}

void ChatHistoryView::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier && hasSelection()) {
    // Return follows the link that Tab selected.
    const Place from = std::min(anchor_, cursor_);
    const Place to = std::max(anchor_, cursor_);
    const QString href = LinkAt(from);
    // The last selected character is at to.offset - 1 and has to carry the same target, so a
    // selection running out beyond the link is not taken for it.
    if (!href.isEmpty() && from.id == to.id && LinkAt({to.id, to.offset - 1}) == href) {
      event->accept();
      activate(href);
      return;
    }
  }
  if (event == QKeySequence::Copy) {
    copy();
    return;
  }
  if (event == QKeySequence::SelectAll) {
    selectAll();
    return;
  }
  const auto next_char = [this](Place p) -> Place {
    const Line* line = LineById(p.id);
    if (!line) return p;
    // Past the last line this gives an id without a line, which MoveCursor clamps back to the end.
    if (p.offset >= line->text.size()) return {p.id + 1, 0};
    // The layout steps by whole characters as a reader sees them, so a surrogate pair is not
    // split.
    return {p.id, LayOut(p.id).nextCursorPosition(p.offset)};
  };
  const auto previous_char = [this](Place p) -> Place {
    // The largest int lands at the end of the line before; on the first line the caret stays put.
    if (p.offset <= 0) return p.id > first_id_ ? Place{p.id - 1, std::numeric_limits<int>::max()} : p;
    return {p.id, LayOut(p.id).previousCursorPosition(p.offset)};
  };
  const auto line_step = [this](Place p, int direction) -> Place {
    const QRect rect = PlaceRect(p);
    // From the middle of the caret, one caret height up or down lands in the neighbouring wrapped
    // line, be it of this line or the next: height 16 with its middle at 40 goes to 56. The margin
    // is taken off because PlaceAtContent counts without it.
    const int64_t y = verticalScrollBar()->value() - kMargin + rect.center().y() + direction * rect.height();
    return PlaceAtContent(rect.x() - kMargin, y);
  };
  struct Move {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    std::function<Place(Place)> to;
  };
  // Each row pairs a key with its selecting form and a target, which MoveCursor clamps. Start and
  // end of line mean the whole history line, even if it is wrapped. The functions capture this
  // call's locals by reference and must not outlive it.
  const Move moves[] = {
      {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, next_char},
      {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, previous_char},
      {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, [&](Place p) { return line_step(p, 1); }},
      {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, [&](Place p) { return line_step(p, -1); }},
      {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, [](Place p) { return Place{p.id, 0}; }},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine,
       [](Place p) { return Place{p.id, std::numeric_limits<int>::max()}; }},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
       [this](Place) { return Place{first_id_, 0}; }},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
       [this](Place) { return Place{first_id_ + lineCount(), 0}; }},
  };
  for (const Move& move : moves) {
    if (event == move.move || event == move.select) {
      MoveCursor(move.to(cursor_), event == move.select);
      return;
    }
  }
  // The page keys move only the scroll bar; caret and selection stay where they are.
  if (event == QKeySequence::MoveToNextPage || event == QKeySequence::MoveToPreviousPage) {
    verticalScrollBar()->triggerAction(event == QKeySequence::MoveToNextPage ? QAbstractSlider::SliderPageStepAdd
                                                                               : QAbstractSlider::SliderPageStepSub);
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void ChatHistoryView::contextMenuEvent(QContextMenuEvent* event) {
  // The menu a read-only text view offers, in Qt's own words.
  QMenu menu(this);
  // A menu opened from the keyboard has no pointer on a link, so it offers none.
  const QString link = event->reason() == QContextMenuEvent::Mouse ? anchorAt(event->pos()) : QString();
  if (!link.isEmpty()) {
    // The link is captured by value, so the action does not depend on its line still being kept
    // when it is chosen.
    menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Copy &Link Location"), this,
                   [link] { QApplication::clipboard()->setText(link); });
  }
  QAction* copy_action =
      menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this, [this] { copy(); });
  // The menu lives only while it is open, so the shortcut mainly shows the key; keyPressEvent does
  // the copying otherwise.
  copy_action->setShortcut(QKeySequence::Copy);
  copy_action->setEnabled(hasSelection());
  menu.addSeparator();
  QAction* all = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this,
                                [this] { selectAll(); });
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(!lines_.empty());
  menu.exec(event->globalPos());
}

bool ChatHistoryView::focusNextPrevChild(bool next) {
  // Tab walks the links, as in a browser, before leaving the view.
  if (hasFocus() && selectLink(next)) return true;
  return QAbstractScrollArea::focusNextPrevChild(next);
}

bool ChatHistoryView::selectLink(bool next) {
  // Searching from the far edge of the selection passes over the link selected now. With links at
  // 0 to 4 and 8 to 10 and the first selected, the next search begins at 4 and finds the one at 8.
  const Place from = next ? std::max(anchor_, cursor_) : std::min(anchor_, cursor_);
  for (int64_t id = from.id; LineById(id); id += next ? 1 : -1) {
    const std::vector<Link>& links = LineById(id)->links;
    const Link* found = nullptr;
    if (next) {
      for (const Link& link : links) {
        if (id != from.id || link.start >= from.offset) {
          found = &link;
          break;
        }
      }
    } else {
      for (auto it = links.rbegin(); it != links.rend(); ++it) {
        // Going backwards, a link in the starting line must end at or before the selection's
        // start; in earlier lines the last link wins.
        if (id != from.id || it->start + it->length <= from.offset) {
          found = &*it;
          break;
        }
      }
    }
    if (!found) continue;
    const Place start{id, found->start};
    const Place end{id, found->start + found->length};
    // The cursor goes to the edge that lies in the walking direction, so that edge is scrolled
    // into view and a following Shift with an arrow key extends from it.
    anchor_ = next ? start : end;
    cursor_ = next ? end : start;
    EnsureVisible(cursor_);
    viewport()->update();
    return true;
  }
  return false;
}

}  // namespace zvchat
