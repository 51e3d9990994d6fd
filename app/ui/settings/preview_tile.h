// The settings windows' camera preview: a tile that shows the live picture
// of the camera it is bound to, scaled to fit on a dark ground.
//
// The pictures come from the camera's local preview (SettingsMedia's
// preview render) drawing into a memory target of the tile's own; the
// render thread's pictures are coalesced into at most one "new picture"
// task on the main run loop, which repaints the tile. A render holds the
// camera's capture open (a camera captures while anyone previews it), so
// the tile holds one only while it runs and can be seen: hiding it (its
// window closing, another tab chosen) lets the render go, and showing it
// again takes a new one.
//
//   PreviewTileView tile(media);
//   tile.setUserVideo(me, 0);
//   tile.startVideo();      // pictures once the tile is on screen
//   ...
//   tile.stopVideo();       // the render let go
//
// Threads: main thread only; the render draws from its own thread.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "app/ui/settings/settings_ports.h"
#include "platform/main_run_loop.h"
#include "platform/ui/parent_view.h"

namespace zvsettings {

class PreviewTileView : public QWidget, public VideoTile {
  Q_OBJECT

 public:
  // `media` (may be null: no pictures) outlives the tile.
  explicit PreviewTileView(SettingsMedia* media = nullptr, QWidget* parent = nullptr,
                           platform::MainRunLoop::Handle main = platform::MainRunLoop::Main());
  ~PreviewTileView() override;

  void setUserVideo(uint64_t userId, int64_t mediaId) override;
  void startVideo() override;
  void stopVideo() override;
  void removeVideo() override;
  int64_t mediaID() const override { return media_; }

  // Started (whether or not it is on screen now).
  bool running() const { return running_; }
  // Whether a render draws for the tile now.
  bool rendering() const { return renderKey_ != 0; }
  // The pictures the current render drew (0 without one).
  uint64_t frameCount() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Link;
  // Takes a render when the tile runs and is seen, lets it go otherwise.
  void Follow();
  void Attach();
  void Detach();
  void OnPicture();  // main thread, after new pictures
  QImage Picture();

  SettingsMedia* mediaPort_;
  platform::MainRunLoop::Handle main_;
  int64_t media_ = -1;
  bool running_ = false;
  uint64_t renderKey_ = 0;
  // The memory target the render draws into, while it does.
  platform::ui::ParentViewRef parent_;
  // What the render thread reaches: the way back to this tile (cleared
  // when the tile lets the render go).
  std::shared_ptr<Link> link_;
  QImage picture_;
  uint64_t pictureIndex_ = 0;
};

}  // namespace zvsettings
