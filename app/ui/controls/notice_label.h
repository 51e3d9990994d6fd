// The message of a small notice window that names a file or a folder ("The
// recording is saved in /home/…/Room 101 2026-12-16 09-30.mp4"). A
// word-wrapped label breaks such a path at its blanks and slashes as soon
// as the window is narrower than the text; sized by this, the label is
// as wide as its longest line, `narrowest` pixels at least and `widest` at
// most, so the path stays whole on its line. Only a text wider than that
// wraps.
//
//   label->setText(message);
//   zvcontrols::FitNoticeLabel(label, 360, window()->width() * 3 / 4);
//   notice->adjustSize();
//
// Threads: main thread only.
#pragma once

class QLabel;

namespace zvcontrols {

void FitNoticeLabel(QLabel* label, int narrowest, int widest);

}  // namespace zvcontrols
