// Documents the loopback file server converts: the file-list role asks for
// a conversion when a send request carries one (Expect); the transfer role,
// once that upload is stored whole, turns it into page pictures with
// poppler's pdftoppm (PDF) or ImageMagick's convert (pictures), each a child
// process with a time limit, replaces the stored sub-files by the pages and
// reports the result (Done); the file-list role collects the results
// (TakeDone) when poked and sends the conversion reports.
//
// Threads: any; one lock. The poke runs on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace meetingserver {

struct ConversionResult {
  std::string guid;  // GUID text
  bool ok = false;
  uint32_t pages = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t size = 0;  // bytes of all pages
};

class ConversionDesk {
 public:
  void SetPoke(std::function<void()> poke) {
    std::lock_guard<std::mutex> hold(mutex_);
    poke_ = std::move(poke);
  }
  void Expect(const std::string& guid) {
    std::lock_guard<std::mutex> hold(mutex_);
    expected_.insert(guid);
  }
  // True once: the caller converts.
  bool Claim(const std::string& guid) {
    std::lock_guard<std::mutex> hold(mutex_);
    return expected_.erase(guid) > 0;
  }
  void Done(const ConversionResult& result) {
    std::function<void()> poke;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_.push_back(result);
      poke = poke_;
    }
    if (poke) poke();
  }
  std::vector<ConversionResult> TakeDone() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<ConversionResult> out;
    out.swap(done_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::function<void()> poke_;
  std::set<std::string> expected_;
  std::vector<ConversionResult> done_;
};

// Runs the conversion of `input` into "<folder>/page-N.png" files; their
// paths in page order (empty when it failed or took longer than
// `limit_seconds`).
std::vector<std::string> ConvertToPages(const std::string& input, const std::string& folder, int limit_seconds);

}  // namespace meetingserver
