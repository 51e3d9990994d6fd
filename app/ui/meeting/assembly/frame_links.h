// What the status bar, the layout window and the settings windows reach of
// the meeting window they belong to, as the panel factory hands it over:
// each answer is read at the moment of the call, so a window that is not
// bound yet (or already destroyed) answers null and the caller does
// nothing. Main thread only.
#pragma once

#include <functional>

namespace zvadaptors {
class ConfDataContainerAdaptor;
class MeetingRoomStateAdaptor;
}  // namespace zvadaptors

namespace zvframe {

class DVNZVWndMainFrameCtrl;

struct FrameLinks {
  // The meeting's data; borrowed, may be null (then nothing is read).
  zvadaptors::ConfDataContainerAdaptor* data = nullptr;
  // The bound window while it runs a meeting, else null.
  std::function<DVNZVWndMainFrameCtrl*()> frame;
  // The meeting room's adaptor of that window, else null.
  std::function<zvadaptors::MeetingRoomStateAdaptor*()> room;
  // Device permission; empty counts as granted.
  std::function<bool()> audioAuthorizationCheck;
  // Whether this client logged in as a public (broadcast) user; empty: no.
  std::function<bool()> isPublicLogin;
  // Runs work on the main thread, from any thread; empty: slow device work
  // stays on the main thread.
  std::function<void(std::function<void()>)> post;

  DVNZVWndMainFrameCtrl* Frame() const { return frame ? frame() : nullptr; }
  zvadaptors::MeetingRoomStateAdaptor* Room() const { return room ? room() : nullptr; }
};

}  // namespace zvframe
