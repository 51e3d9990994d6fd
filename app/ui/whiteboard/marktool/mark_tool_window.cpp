#include "app/ui/whiteboard/marktool/mark_tool_window.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/controls/closing_press.h"
#include "app/ui/controls/file_dialog_texts.h"
#include "app/ui/controls/strings/global_methods.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/whiteboard/board/wb_file_tree.h"
#include "app/ui/whiteboard/marktool/mark_tool_images.h"

namespace wbui {
namespace {

constexpr int kButtonSide = 32;
constexpr int kButtonSpacing = 2;
constexpr int kPaletteMargin = 4;
// How long a shown palette waits for the window manager's frame: 50 looks
// 20 ms apart (no frame at all without a window manager).
constexpr int kFramedTries = 50;
constexpr int kFramedPollMs = 20;
// How often the size the buttons need is asked for again after the window
// manager confirmed another, per arrangement of the buttons.
constexpr int kSizeAsks = 4;
constexpr int kFontPanelMinWidth = 640;

// The text tool's font as the font panel should select it. The tool's
// fonts are plain (no weight, no slant); the panel picks a style by its
// name, and a plain font without one is called "Normal", which families
// name otherwise ("Book", "Regular"): the panel then fell back to the
// family's first style, which for DejaVu Sans is "Oblique". The style named
// is the face the font matcher gives for the plain font.
QFont PlainFont(const WBFont& wanted) {
  const QString family = QString::fromStdString(wanted.family);
  QFont font(family);
  if (wanted.pointSize > 0) font.setPointSizeF(wanted.pointSize);
  font.setWeight(QFont::Normal);
  font.setStyle(QFont::StyleNormal);
  const QString style = QFontInfo(font).styleName();
  if (!style.isEmpty() && QFontDatabase::styles(family).contains(style)) font.setStyleName(style);
  return font;
}

QString Text(const std::string& key) {
  return key.empty() ? QString() : zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromStdString(key));
}

WBColor FromQColor(const QColor& c) { return WBColor{c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }
QColor ToQColor(const WBColor& c) {
  const auto unit = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
  return QColor::fromRgbF(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}

// The colour pop-over's colour views: the colour, edged so that white
// shows on the menu's ground.
class ColourSwatch : public QWidget {
 public:
  explicit ColourSwatch(QWidget* parent) : QWidget(parent) { setFixedSize(36, 20); }
  void setColour(const QColor& colour) {
    colour_ = colour;
    update();
  }
  QColor colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x9A, 0xA3, 0xAE), 1));
    p.setBrush(colour_);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }

 private:
  QColor colour_;
};

}  // namespace

DVNZVMarkToolWindow::DVNZVMarkToolWindow(DVNZVMarkToolWhiteBoardCtrl* tool, QWidget* parent)
    : QWidget(parent, Qt::Tool), tool_(tool), palette_(tool) {
  // Found by name from outside (no meta-object of its own): the window and
  // each button, by its tool.
  setObjectName(QStringLiteral("DVNZVMarkToolWindow"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(kPaletteMargin, kPaletteMargin, kPaletteMargin, kPaletteMargin);
  grid->setSpacing(kButtonSpacing);
  for (int64_t tag = kTagClose; tag <= kTagRotateRight; ++tag) {
    auto* b = new MarkToolButton(this);
    b->setAutoRaise(true);
    b->setFixedSize(kButtonSide, kButtonSide);
    b->setCheckable(tag >= kTagSelect && tag <= kTagText);
    static const char* const kNames[] = {"close", "select", "hand",      "eraser", "pen",    "line",       "shape",
                                         "text",  "picture", "lineStyle", "colors", "font", "rotateLeft", "rotateRight"};
    b->setObjectName(QStringLiteral("markTool_") + QLatin1String(kNames[tag - kTagClose]));
    connect(b, &QToolButton::clicked, this, [this, tag] { clickButton(tag); });
    buttons_[tag] = b;
  }
  arrangeButtons(static_cast<int>(buttons_.size()));
  palette_.closePopoverBlock = [this](MarkToolPopover which) {
    if (QMenu* m = popover(which)) m->close();
  };
  tool_->showWindowBlock = [this] {
    followOwner();
    watchFollowedWindow();
    resetOriginRect();
    sizeAsksLeft_ = kSizeAsks;
    show();
    raise();
    placeAgainOnceFramed(kFramedTries);
  };
  tool_->closeWindowBlock = [this] { hiddenWindow(); };
  tool_->windowOwner = this;
  fullScreenToken_ = platform::NotificationHub::Default().AddObserver(
      "MainFrameFullScreenChange", [this](const platform::Notice&) { resetOriginRect(); });
  refreshButtons();
  languageChanged();
}

DVNZVMarkToolWindow::~DVNZVMarkToolWindow() {
  if (tool_->windowOwner != this) return;  // another window took the tool over
  tool_->showWindowBlock = nullptr;
  tool_->closeWindowBlock = nullptr;
  tool_->windowOwner = nullptr;
  tool_->windowVisible = false;
}

void DVNZVMarkToolWindow::arrangeButtons(int rows) {
  rows = std::clamp(rows, 1, static_cast<int>(buttons_.size()));
  if (rows == rows_) return;
  rows_ = rows;
  auto* grid = static_cast<QGridLayout*>(layout());
  int i = 0;
  for (auto& [tag, b] : buttons_) {
    grid->removeWidget(b);
    grid->addWidget(b, i % rows, i / rows);
    ++i;
  }
  grid->activate();
  adjustSize();
  sizeAsksLeft_ = kSizeAsks;
}

void DVNZVMarkToolWindow::placeAgainOnceFramed(int triesLeft) {
  // Placed before the window manager had framed it, the palette's frame
  // (its border, its title bar) was a guess; once framed it is known.
  if (!isVisible()) return;
  if (knownMargins()) {
    resetOriginRect();
    return;
  }
  if (triesLeft > 0) QTimer::singleShot(kFramedPollMs, this, [this, triesLeft] { placeAgainOnceFramed(triesLeft - 1); });
}

std::optional<QMargins> DVNZVMarkToolWindow::knownMargins() const {
  // The margins the native window has now: the widget's own frame
  // geometry is a copy taken at some earlier event, which can still say
  // "no frame" long after the window manager framed the window (seen for
  // 10 s on a loaded machine). Before the manager has framed the window
  // they are none; just after it reparented the window they can be read
  // from a frame window still being made (a frame of 1x1 around a window
  // of 40x482, negative margins): only margins of 0 or more are a frame.
  const QWindow* native = windowHandle();
  if (native == nullptr) return std::nullopt;
  const QMargins m = native->frameMargins();
  if (m.isNull() || m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0) return std::nullopt;
  return m;
}

bool DVNZVMarkToolWindow::event(QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Move || type == QEvent::Resize) && isVisible()) {
    // Placed on a guessed frame, the palette is placed again once Qt knows
    // the real one, which can be long after it was shown on a busy
    // machine: the move or resize that comes with it says when.
    if (placedOnGuess_ && knownMargins()) queueReplace();
    // The window manager confirms sizes late on a busy machine, and can
    // confirm an older one after a newer (the single column's height
    // after the buttons went into two columns): the size the buttons need
    // is asked for again, a few times at most per arrangement, so that a
    // manager that insists on its own size is not fought.
    if (type == QEvent::Resize && size() != sizeHint() && sizeAsksLeft_ > 0) {
      --sizeAsksLeft_;
      askSizeQueued_ = true;
      queueReplace();
    }
  }
  return QWidget::event(event);
}

void DVNZVMarkToolWindow::queueReplace() {
  if (replaceQueued_) return;
  replaceQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    replaceQueued_ = false;
    const bool askSize = std::exchange(askSizeQueued_, false);
    if (!isVisible()) return;
    if (askSize && size() != sizeHint()) adjustSize();
    resetOriginRect();
  });
}

void DVNZVMarkToolWindow::followResizesOf(QWidget* area) {
  if (followed_ != nullptr) followed_->removeEventFilter(this);
  followed_ = area;
  if (followed_ != nullptr) followed_->installEventFilter(this);
  watchFollowedWindow();
}

void DVNZVMarkToolWindow::watchFollowedWindow() {
  // The area is put into its window after it is made: the window is looked
  // up again at every show.
  QWidget* window = followed_ != nullptr ? followed_->window() : nullptr;
  if (window == followedWindow_.data()) return;
  if (followedWindow_ != nullptr) followedWindow_->removeEventFilter(this);
  followedWindow_ = window != followed_.data() ? window : nullptr;
  if (followedWindow_ != nullptr) followedWindow_->installEventFilter(this);
}

bool DVNZVMarkToolWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Move || type == QEvent::Resize) && isVisible() &&
      (watched == followed_.data() || watched == followedWindow_.data())) {
    resetOriginRect();
    // The window's own resize comes before its layouts have moved the
    // board's controls: place once more when they have, or the palette's
    // columns are counted against where the controls were.
    queueReplace();
  }
  return QWidget::eventFilter(watched, event);
}

void DVNZVMarkToolWindow::resetOriginRect() {
  if (!placementBlock) return;
  std::optional<WBPalettePlacement> placement = placementBlock();
  if (!placement) return;
  // The frame's border and title bar, once known (the same whatever size
  // the buttons' arrangement below gives the window).
  const std::optional<QMargins> margins = knownMargins();
  // Over a data area too short for one column of buttons (the board's
  // controls at its foot left clear), the buttons go into as many columns
  // as it takes.
  const WBRect& area = placement->dataArea;
  if (area.width > 0 && area.height > 0) {
    double room = area.height;
    const WBRect& c = placement->boardControls;
    if (c.width > 0 && c.height > 0 && c.y > area.y && c.y < area.y + area.height) room = c.y - area.y;
    const int decoration = margins ? margins->top() + margins->bottom()
                                   : (windowFlags() & Qt::FramelessWindowHint ? 0 : style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const int fits = (static_cast<int>(room) - decoration - 2 * kPaletteMargin + kButtonSpacing) /
                     (kButtonSide + kButtonSpacing);
    arrangeButtons(fits);
  }
  // The frame, title bar included, once the window manager has framed it;
  // before, the laid-out content and a title bar's height. A palette not
  // shown yet has only a default size of its own (its native window, made
  // to be a transient, may already report frame margins around that
  // default): its content is what its layout asks for. One already shown
  // larger than that counts at the size it has.
  const QSize hinted = sizeHint().expandedTo(minimumSizeHint());
  const QSize content = isVisible() ? size().expandedTo(hinted) : hinted;
  QSize frame;
  if (margins) {
    frame = content + QSize(margins->left() + margins->right(), margins->top() + margins->bottom());
    placedOnGuess_ = false;
  } else {
    frame = content;
    if (!(windowFlags() & Qt::FramelessWindowHint)) frame.rheight() += style()->pixelMetric(QStyle::PM_TitleBarHeight);
    placedOnGuess_ = true;
  }
  if (placement->paletteSize.width <= 0 || placement->paletteSize.height <= 0)
    placement->paletteSize = WBSize{static_cast<double>(frame.width()), static_cast<double>(frame.height())};
  if (placement->screen.width <= 0 || placement->screen.height <= 0) {
    const WBRect& m = placement->mainFrame;
    QScreen* at = QGuiApplication::screenAt(QPoint(static_cast<int>(m.x + m.width / 2), static_cast<int>(m.y + m.height / 2)));
    if (at == nullptr) at = screen();
    if (at != nullptr) {
      const QRect usable = at->availableGeometry();
      placement->screen = WBRect{static_cast<double>(usable.x()), static_cast<double>(usable.y()),
                                 static_cast<double>(usable.width()), static_cast<double>(usable.height())};
    }
  }
  const WBPoint origin = paletteOrigin(*placement);
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
  const QPoint at(static_cast<int>(std::lround(origin.x)), static_cast<int>(std::lround(origin.y)));
  // The origin is the frame's. A move places the frame by the widget's copy
  // of its margins; the window goes inside the frame by the margins known
  // now. Only the position is asked for: a size asked for here could be one
  // the window manager has not confirmed yet, and would undo a later one.
  QPoint offset;
  if (margins) offset = QPoint(margins->left(), margins->top()) - (geometry().topLeft() - frameGeometry().topLeft());
  move(at + offset);
}

void DVNZVMarkToolWindow::followOwner() {
  QWidget* owner = ownerWindowBlock ? ownerWindowBlock() : nullptr;
  if (owner == nullptr || (owner = owner->window()) == this || !owner->isVisible()) return;
  // A transient of the meeting window: the window manager keeps it over
  // that window (and moves it between desktops with it), not over every
  // program's windows. Set on the native windows, so neither owns the
  // other: the palette keeps its own lifetime.
  winId();
  owner->winId();
  if (windowHandle() != nullptr && owner->windowHandle() != nullptr &&
      windowHandle()->transientParent() != owner->windowHandle())
    windowHandle()->setTransientParent(owner->windowHandle());
}

void DVNZVMarkToolWindow::hiddenWindow() {
  if (colorPanel_ != nullptr) colorPanel_->close();
  if (fontPanel_ != nullptr) fontPanel_->close();
  hide();
}

QToolButton* DVNZVMarkToolWindow::button(int64_t tag) const {
  auto it = buttons_.find(tag);
  return it == buttons_.end() ? nullptr : it->second;
}

QMenu* DVNZVMarkToolWindow::popover(MarkToolPopover which) const {
  auto it = popovers_.find(which);
  return it == popovers_.end() ? nullptr : it->second;
}

void DVNZVMarkToolWindow::refreshButtons() {
  for (auto& [tag, b] : buttons_) {
    b->setProperty("imageName", QString::fromStdString(palette_.imageOf(tag)));
    if (b->isCheckable()) b->setChecked(tag == palette_.currentTag());
    b->update();
  }
  if (strokeSwatch_ != nullptr) static_cast<ColourSwatch*>(strokeSwatch_)->setColour(ToQColor(tool_->strokeColor));
  if (fillSwatch_ != nullptr) static_cast<ColourSwatch*>(fillSwatch_)->setColour(ToQColor(tool_->fillColor));
}

void DVNZVMarkToolWindow::languageChanged() {
  setWindowTitle(Text("whiteBoardMarkTool_Title"));
  for (auto& [tag, b] : buttons_) {
    // Tool tips are rich text when they look like HTML; ours are plain.
    const QString tip = Text(palette_.toolTipKeyOf(tag)).toHtmlEscaped();
    b->setToolTip(tip);
    b->setAccessibleName(Text(palette_.toolTipKeyOf(tag)));
  }
  if (strokeBtn_ != nullptr) {
    strokeBtn_->setToolTip(Text("whiteBoardMarkTool_StrokeColor").toHtmlEscaped());
    strokeBtn_->setAccessibleName(Text("whiteBoardMarkTool_StrokeColor"));
  }
  if (fillBtn_ != nullptr) {
    fillBtn_->setToolTip(Text("whiteBoardMarkTool_FillColor").toHtmlEscaped());
    fillBtn_->setAccessibleName(Text("whiteBoardMarkTool_FillColor"));
  }
  for (auto& [which, menu] : popovers_) {
    for (QAction* a : menu->actions()) {
      const QString key = a->property("textKey").toString();
      if (!key.isEmpty()) a->setText(Text(key.toStdString()));
    }
  }
}

void DVNZVMarkToolWindow::clickButton(int64_t tag) {
  if (tag == kTagPicture) return openDocument();
  if (tag == kTagFont) return openFont();
  const MarkToolPopover which = palette_.click(tag);
  refreshButtons();
  if (which != MarkToolPopover::kNone) showPopover(which, button(tag));
}

QMenu* DVNZVMarkToolWindow::makePopover(MarkToolPopover which) {
  auto* menu = new QMenu(this);
  // The press that closes a pop-over (a stroke begun on the page, another
  // tool's button) does what it would have done with the pop-over closed.
  zvcontrols::PassOnClosingPress(menu);
  auto add = [&](const char* key, const QString& fallback, std::function<void()> act, const char* image = nullptr) {
    QAction* a = menu->addAction(key != nullptr ? Text(key) : fallback);
    if (image != nullptr) a->setIcon(MarkToolIcon(image));
    if (key != nullptr) a->setProperty("textKey", QString::fromUtf8(key));
    connect(a, &QAction::triggered, this, [this, act] {
      act();
      refreshButtons();
      languageChanged();
    });
  };
  switch (which) {
    case MarkToolPopover::kPen:
      add("whiteBoardMarkTool_Stylus", {}, [this] { palette_.penAnswer(3); }, "wb_tool_pencil");
      add("whiteBoardMarkTool_Highlighter", {}, [this] { palette_.penAnswer(4); }, "wb_tool_marker");
      break;
    case MarkToolPopover::kLine:
      add("whiteBoardMarkTool_Straight", {}, [this] { palette_.lineAnswer(1); }, "wb_tool_line");
      add("whiteBoardMarkTool_Arrow", {}, [this] { palette_.lineAnswer(2); }, "wb_tool_arrow");
      break;
    case MarkToolPopover::kShape:
      add("whiteBoardMarkTool_Rect", {}, [this] { palette_.shapeAnswer(5); }, "wb_tool_rectangle");
      add("whiteBoardMarkTool_RoundRect", {}, [this] { palette_.shapeAnswer(6); }, "wb_tool_rounded");
      add("whiteBoardMarkTool_Ellipse", {}, [this] { palette_.shapeAnswer(7); }, "wb_tool_ellipse");
      break;
    case MarkToolPopover::kLineStyle:
      for (int w : {1, 2, 4, 8, 16}) add(nullptr, QString::number(w) + " pt", [this, w] { palette_.lineWidthAnswer(w); });
      menu->addSeparator();
      for (int s = 0; s <= 4; ++s) {
        static const char* kStyles[] = {"\u2500\u2500\u2500", "\u2012 \u2012 \u2012", "\u00B7 \u00B7 \u00B7",
                                        "\u2012 \u00B7 \u2012", "\u2012 \u00B7 \u00B7 \u2012"};
        add(nullptr, QString::fromUtf8(kStyles[s]), [this, s] { palette_.lineStyleAnswer(s); });
      }
      menu->addSeparator();
      for (int f = 0; f <= 2; ++f) {
        static const char* kFills[] = {"\u25A1", "\u25A3", "\u25A0"};
        add(nullptr, QString::fromUtf8(kFills[f]), [this, f] { palette_.fillModeAnswer(f); });
      }
      break;
    case MarkToolPopover::kColors:
      // Two rows: the stroke button and its colour view, the fill button
      // and its colour view. A button picks the colour the panel edits,
      // closes the pop-over and opens the panel.
      for (const bool fill : {false, true}) {
        auto* row = new QWidget(menu);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 3, 8, 3);
        auto* button = new MarkToolButton(row);
        button->setFixedSize(32, 32);
        button->setProperty("imageName", QString::fromLatin1(fill ? "wb_tool_fill" : "wb_tool_stroke"));
        auto* swatch = new ColourSwatch(row);
        layout->addWidget(button);
        layout->addWidget(swatch);
        auto* action = new QWidgetAction(menu);
        action->setDefaultWidget(row);
        menu->addAction(action);
        (fill ? fillBtn_ : strokeBtn_) = button;
        (fill ? fillSwatch_ : strokeSwatch_) = swatch;
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::triggered, this, [this, menu, fill] {
          if (fill) {
            colours_.selectFillColor();
          } else {
            colours_.selectStrokeColor();
          }
          menu->close();
          openColorPanel();
        });
      }
      refreshButtons();
      languageChanged();
      break;
    case MarkToolPopover::kNone:
      break;
  }
  popovers_[which] = menu;
  return menu;
}

void DVNZVMarkToolWindow::showPopover(MarkToolPopover which, QToolButton* at) {
  QMenu* menu = popover(which);
  if (menu == nullptr) menu = makePopover(which);
  // A press on the button that opened it only closes it.
  zvcontrols::PassOnClosingPress(menu)->setExcept(at);
  if (at != nullptr && isVisible()) menu->popup(at->mapToGlobal(QPoint(at->width(), 0)));
}

void DVNZVMarkToolWindow::openColorPanel() {
  if (colorPanel_ == nullptr) {
    colorPanel_ = new QColorDialog(this);
    colorPanel_->setOption(QColorDialog::NoButtons);
    connect(colorPanel_, &QColorDialog::currentColorChanged, this, [this](const QColor& c) {
      const bool fontUp = fontPanel_ != nullptr && fontPanel_->isVisible();
      if (fontUp) {
        tool_->textColor = FromQColor(c);  // the text colour, no reset
        return;
      }
      colours_.changeColor(FromQColor(c), false, tool_);
      refreshButtons();
    });
  }
  colorPanel_->show();
}

void DVNZVMarkToolWindow::openFont() {
  if (fontPanel_ == nullptr) {
    fontPanel_ = new QFontDialog(this);
    fontPanel_->setOption(QFontDialog::NoButtons);
    // Wider than Qt's own size: its style column cut long style names
    // ("Condensed Bold Oblique"), the more so with Chinese captions.
    fontPanel_->resize(std::max(fontPanel_->width(), kFontPanelMinWidth), fontPanel_->height());
    connect(fontPanel_, &QFontDialog::currentFontChanged, this, [this](const QFont& f) {
      tool_->font = WBFont{f.family().toStdString(), f.pointSizeF() > 0 ? f.pointSizeF() : 12.0};
      if (tool_->resetWBGraphicsBlock) tool_->resetWBGraphicsBlock();
    });
  }
  fontPanel_->setCurrentFont(PlainFont(tool_->font));
  fontPanel_->show();
}

void DVNZVMarkToolWindow::openDocument() {
  if (picturePanel_ != nullptr && picturePanel_->isVisible()) return;
  if (picturePanel_ == nullptr) {
    QStringList patterns;
    for (const std::string& ext : ZVFileModel::allowedImg()) patterns << "*." + QString::fromStdString(ext);
    picturePanel_ = new QFileDialog(this, QString(), QString(), "(" + patterns.join(' ') + ")");
    picturePanel_->setFileMode(QFileDialog::ExistingFile);
    zvcontrols::UseProgramFileTexts(picturePanel_);
    connect(picturePanel_, &QFileDialog::fileSelected, this,
            [this](const QString& path) { importPictureFile(path.toStdString()); });
  }
  picturePanel_->open();
}

void DVNZVMarkToolWindow::importPictureFile(const std::string& path) {
  const std::string folder =
      whiteboardFolderBlock ? whiteboardFolderBlock() : zvcontrols::GlobalMethods::wbFolderName().toStdString();
  const std::string uuid = uuidBlock ? uuidBlock() : QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
  const auto picture = importPicture(path, folder, uuid);
  if (picture && tool_->addPictureObjectBlock) tool_->addPictureObjectBlock(picture->path, picture->guidText);
  if (picture && tool_->resetWBGraphicsBlock) tool_->resetWBGraphicsBlock();
}

}  // namespace wbui
