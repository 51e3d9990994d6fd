// The driver's --whiteboard: through the room's whiteboard component, as a
// user interface drives it, logs in to the room's whiteboard document
// server, opens one whiteboard and draws a fixed picture on it (a frame,
// a zigzag stroke, an arrow, an ellipse, a text box, a hand mark) and
// turns it a quarter to the right, printing each step; --whiteboard view
// logs in and waits until another participant's picture has arrived.
// Both end with a result line that says how many shapes this client holds
// and a digest of its settled document ("result whiteboard role=draw
// shapes=6 digest=HEX"): two clients that converged print the same digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class IWMultiWhiteBoard;
class IMultiWhiteBoardNotify;

// What the scripted picture holds on its first page.
inline constexpr size_t kScriptedWhiteboardShapes = 6;

// Registers the whiteboard module, so the conference core's start-up
// creates the room's whiteboard component.
void AddWhiteboardModule();

// 0 when the whiteboard was opened and drawn. `room` logs the room's
// whiteboard component in for a notify sink (as the conference core does
// for its user interface) and returns it, or null. `pump` runs the caller's loop
// until its condition holds (false on time-out); `echo` prints one line.
int DrawScriptedWhiteboard(const std::function<IWMultiWhiteBoard*(IMultiWhiteBoardNotify*)>& room,
                           const std::function<bool(const std::function<bool()>&)>& pump,
                           const std::function<void(const std::string&)>& echo);

// 0 when a whiteboard holding `shapes` shapes on its first page arrived
// from the room; same arguments as above.
int WatchWhiteboard(const std::function<IWMultiWhiteBoard*(IMultiWhiteBoardNotify*)>& room, size_t shapes,
                    const std::function<bool(const std::function<bool()>&)>& pump,
                    const std::function<void(const std::string&)>& echo);
