// The Qt application the control tests run: offscreen, made once per test
// program on first use and removed at its end.
#pragma once

#include <chrono>
#include <functional>

namespace controls_test {

void StartOffscreenQt();
// Runs Qt's events until `done` holds or `timeout` passes; `done` at the end.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Runs the events that are pending now (posted calls, deferred deletes).
void SpinPending();

}  // namespace controls_test
