// The loading indicator: the image "img-loading" turning clockwise by 15
// degrees every 0.1 seconds (24 positions, one turn in 2.4 seconds) while
// something loads. Stopping keeps the last angle on show; starting again
// continues from it.
//
// LoadingTurn holds the angle and the running flag without a display;
// ZVLoading drives it from a Qt timer that runs only while the indicator
// is both turning and shown, so a hidden indicator costs nothing. The 24
// turned frames are drawn once per size and scale and then reused; those
// of the named picture by every indicator of the program.
//
// Main thread only.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstddef>

namespace zvcontrols {

class LoadingTurn {
 public:
  static constexpr int kFullTurn = 360;
  static constexpr int kStep = 15;
  static constexpr int kPositions = kFullTurn / kStep;
  static constexpr int kIntervalMs = 100;

  // True when the indicator was stopped and now turns.
  bool Start();
  // True when it was turning and now stands.
  bool Stop();
  // One step: 360, 345, ..., 15, then 360 again. False (and no change)
  // while stopped.
  bool Step();
  bool turning() const { return turning_; }
  int angle() const { return angle_; }

 private:
  bool turning_ = false;
  int angle_ = kFullTurn;
};

class ZVLoading : public QWidget {
  Q_OBJECT

 public:
  explicit ZVLoading(QWidget* parent = nullptr);

  void startLoading();
  void stopLoading();
  // One step of the turn; nothing while stopped.
  void changeAngle();
  // The picture turned by the current angle, the same size as the picture
  // (a null image when there is no picture or it is empty).
  QImage rotateImage() const;
  // Replaces the picture (the named one until then); shown from the next
  // drawing.
  void setLoadingImage(const QImage& image);

  bool isTurning() const { return turn_.turning(); }
  int angle() const { return turn_.angle(); }
  // Whether the step timer runs (turning and shown).
  bool isTimerActive() const { return timer_.isActive(); }

  // `image` turned clockwise on screen by `angle` degrees about its
  // centre, pixels copied without blending.
  static QImage RotateImage(const QImage& image, int angle);
  // How many sizes (with their scales) the named picture's shared frames
  // are kept for: a few at most, however many sizes were drawn.
  static size_t SharedFrameSizes();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  QSize sizeHint() const override { return QSize(32, 32); }

 private:
  void UpdateTimer();
  // The picture at `pixel_size`: the named image drawn at that size, or
  // the caller's picture as it is (drawing scales it).
  QImage SourceAt(QSize pixel_size) const;
  // The named picture's frames drawn by any indicator so far (main thread
  // only, as the indicators): a null image when none was drawn for these.
  static QImage SharedNamedFrame(QSize pixels, qreal dpr, int position);
  static void KeepSharedNamedFrame(QSize pixels, qreal dpr, int position, const QImage& frame);

  LoadingTurn turn_;
  QTimer timer_;
  QImage custom_image_;
  // Frames by position (angle / 15 - 1), for the size and scale below.
  mutable std::array<QImage, LoadingTurn::kPositions> frames_;
  mutable QSize frames_pixel_size_;
};

}  // namespace zvcontrols
