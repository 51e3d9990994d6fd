// The owner of a sharing component in tests: its notifications (mode 5),
// what the viewer hands to its data sinks, and bounded waits on them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_window.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"

namespace vncviewtest {

// Records what a sharing component reports and delivers, so a test can block until an expected
// state is reached. Callbacks append to the fields under mu and signal cv; WaitFor rechecks the
// test's condition on each signal. Events, H.264 chunks and common data accumulate in arrival
// order, while only the latest image is kept beside a running count. Rect data is dropped.
struct ViewOwner : vncview::IVNCDataSink, ICommonDataSink {
  static constexpr auto kWait = std::chrono::seconds(30);

  ViewOwner() {
    notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify.pCallback = &ViewOwner::Callback;
    notify.nMsgId = 207;
    // The static callback gets the object back from this value, so the owner must outlive whatever
    // still holds notify.
    notify.nUserData = reinterpret_cast<uint64_t>(this);
  }
  static int Callback(uint32_t msg, uint64_t w, int64_t l, uint32_t code, uint64_t user) {
    auto* self = reinterpret_cast<ViewOwner*>(user);
    std::lock_guard<std::mutex> lock(self->mu);
    EXPECT_EQ(msg, 207u);
    // The host reports its events as the second value, the viewer as the event code.
    self->codes.push_back(self->code_in_lparam ? static_cast<uint32_t>(l) : code);
    self->params.emplace_back(w, l);
    self->cv.notify_all();
    return 1;
  }
  int32_t OnImageData(int w, int h, uint32_t size, const uint8_t* i420) override {
    std::lock_guard<std::mutex> lock(mu);
    images++;
    image_w = w, image_h = h;
    last_image.assign(i420, i420 + size);
    cv.notify_all();
    return 0;
  }
  int32_t OnH264Data(const uint8_t* b, uint32_t n) override {
    std::lock_guard<std::mutex> lock(mu);
    h264.emplace_back(b, b + n);
    cv.notify_all();
    return 0;
  }
  int32_t OnRectData(const uint8_t*, uint32_t) override { return 0; }
  HRESULT OnCommonData(uint64_t, const uint8_t* d, uint32_t n) override {
    std::lock_guard<std::mutex> lock(mu);
    output.emplace_back(d, d + n);
    cv.notify_all();
    return 0;
  }
  // The predicate runs with mu held, so it may read fields or call Has, but calling Codes there
  // would lock mu twice. False means it still failed after kWait.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, kWait, pred);
  }
  std::vector<uint32_t> Codes() {
    std::lock_guard<std::mutex> lock(mu);
    return codes;
  }
  // Takes no lock, which lets it run inside a WaitFor predicate; elsewhere the caller must hold
  // mu.
  bool Has(uint32_t code) {
    for (uint32_t c : codes)
      if (c == code) return true;
    return false;
  }

  WBASE_NOTIFY notify{};
  bool code_in_lparam = false;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint32_t> codes;
  std::vector<std::pair<uint64_t, int64_t>> params;
  int images = 0, image_w = 0, image_h = 0;
  std::vector<uint8_t> last_image;
  std::vector<std::vector<uint8_t>> h264;
  std::vector<std::vector<uint8_t>> output;
};

}  // namespace vncviewtest
