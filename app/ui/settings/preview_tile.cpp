#include "app/ui/settings/preview_tile.h"

#include <QPainter>

#include <algorithm>
#include <atomic>

#include "app/ui/settings/settings_widgets.h"
#include "platform/ui/memory_target_image.h"
#include "platform/ui/parent_view.h"

namespace zvsettings {

// The render thread's way back: at most one "new picture" task waits at a
// time, and it reaches the tile only while the tile still holds this link.
struct PreviewTileView::Link {
  std::atomic<bool> pending{false};
  PreviewTileView* tile = nullptr;  // read and cleared on the main thread only
};

PreviewTileView::PreviewTileView(SettingsMedia* media, QWidget* parent, platform::MainRunLoop::Handle main)
    : QWidget(parent), mediaPort_(media), main_(std::move(main)) {
  setMinimumSize(160, 120);
}

PreviewTileView::~PreviewTileView() { Detach(); }

void PreviewTileView::setUserVideo(uint64_t, int64_t mediaId) {
  if (mediaId != media_) Detach();
  media_ = mediaId;
  Follow();
  update();
}

void PreviewTileView::startVideo() {
  running_ = true;
  Follow();
  update();
}

void PreviewTileView::stopVideo() {
  running_ = false;
  Detach();
}

void PreviewTileView::removeVideo() {
  running_ = false;
  media_ = -1;
  Detach();
}

uint64_t PreviewTileView::frameCount() const {
  const platform::ui::MemoryTarget* target = parent_ ? parent_->memory() : nullptr;
  return target ? target->FrameCount() : 0;
}

void PreviewTileView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Follow();
}

void PreviewTileView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Nobody sees the pictures: the camera need not capture for them.
  Detach();
}

void PreviewTileView::Follow() {
  if (running_ && media_ >= 0 && isVisible()) {
    Attach();
  } else {
    Detach();
  }
}

void PreviewTileView::Attach() {
  if (renderKey_ != 0 || mediaPort_ == nullptr || media_ < 0) return;
  const qreal dpr = devicePixelRatioF();
  auto link = std::make_shared<Link>();
  link->tile = this;
  platform::ui::ParentViewRef parent = platform::ui::ParentViewRef::Adopt(platform::ui::ParentView::CreateMemory(
      std::max(1, static_cast<int>(width() * dpr)), std::max(1, static_cast<int>(height() * dpr))));
  std::weak_ptr<Link> weak = link;
  platform::MainRunLoop::Handle main = main_;
  parent->memory()->SetObserver([weak, main](uint64_t, int, int) {
    // The render's thread: the memory target outlives this call (the render
    // holds it while it draws); the link may not, and owns nothing that
    // minds going on this thread.
    std::shared_ptr<Link> alive = weak.lock();
    if (!alive || alive->pending.exchange(true)) return;
    if (!main.Post([weak] {
          std::shared_ptr<Link> now = weak.lock();
          if (!now) return;
          now->pending = false;
          if (now->tile != nullptr) now->tile->OnPicture();
        })) {
      alive->pending = false;
    }
  });
  const uint64_t key = mediaPort_->AddPreviewRender(media_, parent->AsHandle());
  if (key == 0) {
    parent->memory()->SetObserver(nullptr);
    return;
  }
  parent_ = std::move(parent);
  link_ = std::move(link);
  renderKey_ = key;
}

void PreviewTileView::Detach() {
  if (link_) link_->tile = nullptr;
  if (parent_) parent_->memory()->SetObserver(nullptr);
  if (renderKey_ != 0 && mediaPort_ != nullptr) mediaPort_->RemovePreviewRender(renderKey_);
  renderKey_ = 0;
  link_.reset();
  // The render took a reference of its own while it drew: the target goes
  // with whichever of the two lets go last.
  parent_.Reset(nullptr);
  picture_ = QImage();
  pictureIndex_ = 0;
  update();
}

void PreviewTileView::OnPicture() { update(); }

QImage PreviewTileView::Picture() {
  const platform::ui::MemoryTarget* target = parent_ ? parent_->memory() : nullptr;
  if (target == nullptr) return {};
  platform::ui::ReadLastFrameInto(*target, &pictureIndex_, &picture_);
  return picture_;
}

void PreviewTileView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x20, 0x24, 0x2A));
  if (!running_ || media_ < 0) return;
  const QImage picture = Picture();
  if (!picture.isNull()) {
    // The whole picture, as large as fits, centred.
    QSizeF size = picture.size();
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF at((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(at, picture);
    return;
  }
  // Until the first picture (or without a camera to show): the camera's
  // number under a camera glyph.
  const QRect glyph(width() / 2 - 16, height() / 2 - 24, 32, 32);
  SettingsTabIcon("settings_tab_video").paint(&p, glyph);
  p.setPen(QColor(0xC8, 0xCC, 0xD2));
  p.drawText(QRect(0, glyph.bottom() + 4, width(), 20), Qt::AlignHCenter | Qt::AlignTop, QString::number(media_ + 1));
}

}  // namespace zvsettings
