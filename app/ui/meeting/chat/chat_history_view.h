// The read-only view of the chat history: follows the history model's
// rows, keeping one small record per line (its text, its character formats
// and links, its direction and its height at the view's width) in the
// order of the rows. An append reads and lays out only the new line and
// adds its height to running sums kept per chunk of lines; painting lays
// out only the lines it draws; a new width or font re-lays out lines as
// they are drawn. So what an append costs, in work and in memory touched,
// does not grow with the history (one document over the whole history
// would search a tree of all its text runs on every edit).
//
// Each line is drawn in its own direction (the first strong character of
// its text outside isolates). The text can be selected across lines by
// mouse and keyboard and copied (Ctrl+C, the context menu) as plain text.
// Clicks on links, or Return on a link reached with Tab, go to the link
// handler; nothing is opened by the view itself. While the view is
// scrolled to the end it stays there as lines arrive or the view is
// resized; scrolled back, it stays where the reader is, also when the
// oldest lines are dropped.
//
// The line's rich text (role ChatHistoryModel::kHtmlRole) is read for its
// colours and links only; its text is shown as text, never as markup.
//
// Threads: main thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextFormat>
#include <QTextLayout>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemModel;
class QTextDocument;

namespace zvchat {

class ChatHistoryView : public QAbstractScrollArea {
  Q_OBJECT
  // The lines' text, under the name the text views give it.
  Q_PROPERTY(QString plainText READ toPlainText)

 public:
  // A place in the text shown: a line (0 is the oldest shown) and a
  // character offset in it.
  struct Position {
    int line = 0;
    int offset = 0;
    bool operator==(const Position&) const = default;
  };
  struct Link {
    int start = 0;
    int length = 0;
    QString href;
  };

  explicit ChatHistoryView(QWidget* parent = nullptr);
  ~ChatHistoryView() override;
  // Shows `model`'s rows (role ChatHistoryModel::kHtmlRole) from now on.
  void setHistoryModel(QAbstractItemModel* model);
  void setLinkHandler(std::function<bool(const std::string& link)> on_link) { on_link_ = std::move(on_link); }

  // Lines shown.
  int lineCount() const { return static_cast<int>(lines_.size()); }
  // The line's text as laid out (no-break spaces and line separators as
  // they are), its direction, its links and its character formats.
  QString lineText(int line) const;
  Qt::LayoutDirection lineDirection(int line) const;
  std::vector<Link> lineLinks(int line) const;
  QList<QTextLayout::FormatRange> lineFormats(int line) const;
  // The line laid out at the view's width, as it is drawn; null for no
  // such line. Valid until the view next changes.
  const QTextLayout* lineLayout(int line);
  // Every line, one a line, as a reader would copy it.
  QString toPlainText() const;

  // The selection runs from `anchor` to `position` (equal: none).
  void setSelection(Position anchor, Position position);
  Position selectionAnchor() const;
  Position selectionPosition() const;
  bool hasSelection() const { return anchor_ != cursor_; }
  QString selectedText() const;
  void selectAll();
  // Puts the selection on the clipboard.
  void copy() const;

  // Where the caret before the character at `at` is drawn, in viewport
  // coordinates (outside the viewport for lines not in view).
  QRect characterRect(Position at);
  // The place under `point` (viewport coordinates), nearest when between.
  Position positionAt(const QPoint& point);
  // The link under `point` (viewport coordinates), as written; empty when none.
  QString anchorAt(const QPoint& point);
  // Character offsets in toPlainText() and the places they name.
  int offsetOf(Position position) const;
  Position positionOfOffset(int offset) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Lines are named by ids that never repeat, so a selection survives the
  // oldest lines going: index = id - first_id_.
  struct Place {
    int64_t id = 0;
    int offset = 0;
    auto operator<=>(const Place&) const = default;
  };
  struct Line {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    std::vector<Link> links;
    bool right_to_left = false;
    // Height in pixels as last laid out, at font generation `laid_at` and
    // width `laid_width` (another: an estimate until the line is drawn).
    int height = 0;
    uint64_t laid_at = 0;
    int laid_width = -1;
    std::unique_ptr<QTextLayout> layout;
  };

  void rowsInserted(int first, int last);
  void rowsAboutToBeRemoved(int first, int last);
  void reset();
  Line ReadLine(const QString& html);

  Line* LineById(int64_t id);
  const Line* LineById(int64_t id) const;
  // Lays the line out at the current width and font if it is not, and
  // brings the sums up to date with its height.
  QTextLayout& LayOut(int64_t id);
  void SetHeight(int64_t id, int height);
  // The id of the line holding content height `y`, and its top.
  int64_t LineAtY(int64_t y, int64_t* top) const;
  int64_t TopOf(int64_t id) const;
  // Lays out the lines in view until their heights hold still.
  void LayOutVisible();
  // Sets the scroll bar from the sums; a reader at the end stays there.
  void UpdateRange();
  int TextWidth() const;
  Place PlaceAtContent(qreal x, int64_t y);
  QRect PlaceRect(Place place);
  void EnsureVisible(Place place);
  void MoveCursor(Place to, bool extend);
  Place Clamp(Place place) const;
  Position ToPosition(Place place) const;
  Place ToPlace(Position position) const;
  QString TextBetween(Place from, Place to) const;
  QString LinkAt(Place place) const;
  // Selects the next (or previous) link after (before) the selection;
  // false when there is none.
  bool selectLink(bool next);
  void activate(const QString& href);

  QPointer<QAbstractItemModel> model_;
  std::function<bool(const std::string&)> on_link_;
  std::unique_ptr<QTextDocument> reader_;  // reads one line's rich text at a time
  std::vector<QTextCharFormat> formats_seen_;
  std::deque<Line> lines_;
  int64_t first_id_ = 0;
  // Heights summed per chunk of kChunk ids, chunk first_chunk_ first.
  std::deque<int64_t> chunk_heights_;
  int64_t first_chunk_ = 0;
  int64_t total_height_ = 0;
  uint64_t generation_ = 1;  // bumped by a new font or style
  // Ids of the lines holding a layout, oldest first (only a few are kept).
  std::deque<int64_t> laid_out_;
  bool following_end_ = true;
  Place anchor_;
  Place cursor_;
  bool selecting_ = false;
  // The link under the last left press, as written: QUrl would read a
  // numeric host such as "40" as an IPv4 address.
  QString pressed_anchor_;
  QPoint pressed_at_;
};

}  // namespace zvchat
