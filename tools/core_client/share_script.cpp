/*
 * Runs a script that starts and stops a desktop host and a viewer through the room's callbacks,
 * feeds the host video and sound, and checks what came of it. The script is parsed and every step
 * checked for its name and argument count before the first one runs. One road object then takes
 * the steps in order, holding at most one host and one viewer between them. Log lines captured for
 * the whole run let steps wait for events such as the host's login. Each step echoes its own line,
 * and a closing line sums up the run.
 */
#include "tools/core_client/share_script.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_desktop.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_view_mp.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_unit_counts.h"
#include "Client/public_zodivi/include/zodivi/imultiavmp.h"

namespace coreclient {

namespace {

using Echo = std::function<void(const std::string&)>;

// The sharing components' lines, kept while a road runs: the host tells
// its login, its feedback and its quality changes only there. The sink is
// process-wide and takes no context, so the lines go to one list.
std::mutex g_lines_mutex;
// Points into the living LineCapture and is null otherwise; read and written only under
// g_lines_mutex.
std::vector<std::string>* g_lines = nullptr;

// The lock lets a line arrive from another thread while Count walks the list. Lines that come when
// no capture is alive are dropped.
void KeepLine(const char* text) {
  std::lock_guard<std::mutex> hold(g_lines_mutex);
  if (g_lines != nullptr && text != nullptr) g_lines->emplace_back(text);
}

// Keeps the log lines for as long as it lives. There is one global list pointer, so captures must
// not overlap: the inner one's end would leave the outer without lines.
class LineCapture {
 public:
  LineCapture() {
    std::lock_guard<std::mutex> hold(g_lines_mutex);
    g_lines = &lines_;
    previous_ = vncmp::SetVncMPLogSink(&KeepLine);
  }
  ~LineCapture() {
    // The old sink goes back first, then the pointer is cleared under the lock. A KeepLine call
    // still under way either finishes its append before that or finds null, so it cannot write to
    // the destroyed list.
    vncmp::SetVncMPLogSink(previous_);
    std::lock_guard<std::mutex> hold(g_lines_mutex);
    g_lines = nullptr;
  }
  LineCapture(const LineCapture&) = delete;
  LineCapture& operator=(const LineCapture&) = delete;

  // Counts lines that contain the text anywhere, over the whole capture. A caller waiting for
  // something new has to take a count beforehand and compare.
  size_t Count(const std::string& text) {
    std::lock_guard<std::mutex> hold(g_lines_mutex);
    size_t n = 0;
    for (const std::string& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  std::vector<std::string> lines_;
  vncmp::VncMPLogSink previous_ = nullptr;
};

constexpr char kHostLoggedIn[] = "VNC Host Login Rep result:0";
// 10 ms of 16 kHz mono 16-bit PCM: what the caller-supplied sound takes.
constexpr int kPcmBlockSamples = 160;

// Reads leading digits and ignores the rest: "12ab" gives 12, and text without a number gives 0
// rather than an error.
int32_t Num(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

// Carries the state between steps: host_ and viewer_ are non-null exactly while the road has
// something to stop. The constructor's arguments are held by reference and must outlive the road.
class ShareRoad {
 public:
  ShareRoad(const ShareRoom& room, const RoadWait& wait, const Echo& echo, LineCapture& lines)
      : room_(room), wait_(wait), echo_(echo), lines_(lines) {}

  // Stops what the script left running, whether it ended early on a failed step or simply had no
  // unshare or unview. The viewer goes before the host.
  ~ShareRoad() {
    if (viewer_ != nullptr) room_.stop_view();
    if (host_ != nullptr) room_.stop_host();
  }
  ShareRoad(const ShareRoad&) = delete;
  ShareRoad& operator=(const ShareRoad&) = delete;

  // Checks the name and the least and greatest argument count, not the values. For share the upper
  // bound of 6 fits a mode, four rectangle numbers and one setting, as in "share 3 0 0 640 480
  // sound=1".
  static bool Valid(const ScriptStep& step) {
    static const std::map<std::string, std::pair<size_t, size_t>> kArgs = {
        {"share", {1, 6}}, {"config", {1, 12}}, {"h264", {2, 2}},      {"pcm", {1, 1}},   {"unshare", {0, 0}},
        {"view", {1, 2}},  {"clip", {1, 64}},   {"clip-size", {1, 1}}, {"unview", {0, 0}}, {"wait", {1, 1}},
        {"expect", {2, 64}}};
    auto found = kArgs.find(step.command);
    return found != kArgs.end() && step.args.size() >= found->second.first && step.args.size() <= found->second.second;
  }

  // Needs a step that passed Valid, since a[0] is read without a size check. Returns 0 on success
  // and 1 on failure, and the steps are told apart by elimination: what reaches the end is pcm.
  int Run(const ScriptStep& step) {
    const std::string& c = step.command;
    const auto& a = step.args;
    if (c == "share") return Share(step);
    if (c == "view") return View(step);
    if (c == "expect") return Expect(step);
    if (c == "wait") return Tell(step, "", wait_.For(std::chrono::milliseconds(Num(a[0]))) ? 0 : 1);
    if (c == "unshare") {
      if (host_ == nullptr) return Tell(step, "not sharing", 1);
      room_.stop_host();
      host_ = nullptr;
      return Tell(step, "", 0);
    }
    if (c == "unview") {
      if (viewer_ == nullptr) return Tell(step, "not viewing", 1);
      room_.stop_view();
      viewer_ = nullptr;
      return Tell(step, "", 0);
    }
    if (c == "clip" || c == "clip-size") {
      if (viewer_ == nullptr) return Tell(step, "not viewing", 1);
      std::string text;
      if (c == "clip-size") {
        // "clip-size 5" sends "zzzzz", which lets a script send a long text without spelling it
        // out; a negative size becomes an empty text.
        text.assign(static_cast<size_t>(std::max(Num(a[0]), 0)), 'z');
      } else {
        // The parser split the text at blanks, so the words are joined again with one space each;
        // longer runs of blanks are not kept.
        for (const std::string& word : a) text += (text.empty() ? "" : " ") + word;
      }
      viewer_->SendCutText(text);
      return Tell(step, "", 0);
    }
    // The remaining steps, config, h264 and pcm, use host_ directly and rely on this check.
    if (host_ == nullptr) return Tell(step, "not sharing", 1);
    if (c == "config") return Config(step);
    if (c == "h264") return H264(step);
    return Pcm(step);
  }

  std::string Summary() const {
    const wmultiavmp::MediaUnitCounts audio = wmultiavmp::CountedMediaUnits(MULTIAV_MEDIATYPE_AUDIO);
    return "clipboard=" + std::to_string(rfb::x11::ReceivedClipboardTexts()) +
           " audio_sent=" + std::to_string(audio.sent);
  }

 private:
  // Echoes the step's line and hands the result back, so that a step can end with "return
  // Tell(...)". A failed unshare reads "share.unshare (not sharing) result 1". Arguments beyond 40
  // characters are cut to keep the line short.
  int Tell(const ScriptStep& step, const std::string& detail, int result) {
    std::string line = "share." + step.command;
    for (const std::string& arg : step.args) line += " " + (arg.size() > 40 ? arg.substr(0, 40) + "..." : arg);
    if (!detail.empty()) line += " (" + detail + ")";
    echo_(line + " result " + std::to_string(result));
    return result;
  }

  // One KEY=VALUE into the record; false for an unknown key or value.
  static bool SetKey(const std::string& word, VNCHostConfig* config) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == "rect") {
      // Parsed into a local array first, so a rectangle with fewer than four numbers leaves the
      // record unchanged.
      int32_t r[4];
      if (std::sscanf(value.c_str(), "%d,%d,%d,%d", &r[0], &r[1], &r[2], &r[3]) != 4) return false;
      for (int i = 0; i < 4; ++i) config->rcShare[i] = r[i];
      return true;
    }
    const int32_t n = Num(value);
    if (key == "mode") {
      if (n < 0 || n > 4) return false;
      config->nShareMode = n;
    } else if (key == "quality") {
      config->nQualityBias = n;
    } else {
      // Maps each on/off key to the member it sets, so they share one check: a value other than 0
      // or 1 is refused.
      static const std::map<std::string, uint8_t VNCHostConfig::*> kFlags = {
          {"sound", &VNCHostConfig::bShareSound},        {"keys", &VNCHostConfig::bAcceptKeyboardEvent},
          {"pointer", &VNCHostConfig::bAcceptPointerEvent}, {"clip-accept", &VNCHostConfig::bAcceptClipboard},
          {"clip-send", &VNCHostConfig::bSendClipboard}};
      auto flag = kFlags.find(key);
      if (flag == kFlags.end() || (n != 0 && n != 1)) return false;
      config->*(flag->second) = static_cast<uint8_t>(n);
    }
    return true;
  }

  int Share(const ScriptStep& step) {
    if (host_ != nullptr) return Tell(step, "already sharing", 1);
    VNCHostConfig config;
    // Sound is off unless the step asks for it; set before the settings are read so that "sound=1"
    // can still turn it on.
    config.bShareSound = 0;
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < step.args.size(); ++i) {
      // Words with '=' are settings and the others are positional numbers, so the two may be mixed
      // in any order.
      if (step.args[i].find('=') != std::string::npos) {
        if (!SetKey(step.args[i], &config)) return Tell(step, "bad setting", 1);
      } else {
        numbers.push_back(Num(step.args[i]));
      }
    }
    // The positional mode is applied after the settings and wins over a "mode=" among them.
    config.nShareMode = numbers[0];
    if (config.nShareMode < 0 || config.nShareMode > 4) return Tell(step, "no such mode", 1);
    // Modes 3 and 4 take the mode and four rectangle numbers: "share 3 0 0 640 480" yields five
    // numbers, and the last four go into rcShare.
    if (config.nShareMode >= 3) {
      if (numbers.size() != 5) return Tell(step, "the rectangle is needed", 1);
      for (int i = 0; i < 4; ++i) config.rcShare[i] = numbers[1 + i];
    }
    // One process: this one; one window: none is named, so the screen.
    if (config.nShareMode == 1) config.dwSharedProcessID = static_cast<uint32_t>(getpid());
    // Counted before the start, so that an earlier host's login does not pass for this one's. On a
    // second share after an unshare the count may already be 1, and the wait then needs 2.
    const size_t logins = lines_.Count(kHostLoggedIn);
    // Kept in host_ before the login wait: if the login does not come, the step fails but the
    // destructor still stops the host.
    host_ = room_.start_host(config);
    if (host_ == nullptr) return Tell(step, "no host", 1);
    const bool in = wait_.Until([&] { return lines_.Count(kHostLoggedIn) > logins; });
    return Tell(step, in ? "logged in" : "no login", in ? 0 : 1);
  }

  int Config(const ScriptStep& step) {
    VNCHostConfig config;
    // Starts from the host's present settings, so keys the step does not name keep their values. A
    // bad word ends the step before SetConfig, leaving the host as it was.
    host_->GetConfig(&config);
    for (const std::string& word : step.args)
      if (!SetKey(word, &config)) return Tell(step, "bad setting", 1);
    if (host_->SetConfig(&config) != 0) return Tell(step, "refused", 1);
    // Reads the settings back, as an accepted call alone does not show that they were kept. The
    // result rests on the mode, sound, clip-accept and quality.
    VNCHostConfig held;
    host_->GetConfig(&held);
    const bool kept = held.nShareMode == config.nShareMode && held.bShareSound == config.bShareSound &&
                      held.bAcceptClipboard == config.bAcceptClipboard && held.nQualityBias == config.nQualityBias;
    return Tell(step, "", kept ? 0 : 1);
  }

  int H264(const ScriptStep& step) {
    std::ifstream in(step.args[0], std::ios::binary);
    if (!in) return Tell(step, "cannot read", 1);
    std::ostringstream all;
    all << in.rdbuf();
    const std::vector<std::string> units = SplitAccessUnits(all.str());
    // Held between 1 and 60, which keeps the division below from dividing by zero; 30 gives a
    // pause of 33 ms after each unit.
    const int fps = std::max(1, std::min(Num(step.args[1]), 60));
    int refused = 0;
    for (const std::string& unit : units) {
      if (host_->WriteRawH264(reinterpret_cast<const uint8_t*>(unit.data()), static_cast<uint32_t>(unit.size())) != 0)
        ++refused;
      if (!wait_.For(std::chrono::milliseconds(1000 / fps))) return Tell(step, "stopped", 1);
    }
    // A file without a complete unit fails too, since nothing was sent.
    return Tell(step, std::to_string(units.size()) + " units, " + std::to_string(refused) + " refused",
                !units.empty() && refused == 0 ? 0 : 1);
  }

  int Pcm(const ScriptStep& step) {
    // The argument is in milliseconds and each block lasts 10: 1000 gives 100 blocks, 25 gives 2,
    // and anything under 20 gives one.
    const int blocks = std::max(1, Num(step.args[0]) / 10);
    std::vector<int16_t> block(kPcmBlockSamples);
    int refused = 0;
    auto write = [&] {
      return host_->WriteRawPcm(reinterpret_cast<const uint8_t*>(block.data()),
                                static_cast<uint32_t>(block.size() * sizeof(int16_t))) == 0;
    };
    for (int b = 0; b < blocks; ++b) {
      // A 440 Hz tone. The sample index runs on across blocks (block 1 starts at sample 160), so
      // the wave has no jump at block edges.
      for (int i = 0; i < kPcmBlockSamples; ++i)
        block[static_cast<size_t>(i)] = static_cast<int16_t>(
            8000 * std::sin(2 * M_PI * 440.0 * (b * kPcmBlockSamples + i) / 16000.0));
      // The host starts its sound on its own thread after the login (or
      // the configuration) it told of: the first block waits for that,
      // for five seconds at most (a second was too short for a host
      // turned on by its configuration on two cores running three
      // sanitized suites).
      if (b == 0) {
        // A copy, so the shorter limit applies to this wait alone. Until calls write again on each
        // turn until the host takes the block, and a block still refused at the end counts once.
        RoadWait first = wait_;
        first.limit = std::chrono::seconds(5);
        if (!first.Until(write)) ++refused;
      } else if (!write()) {
        ++refused;
      }
      if (!wait_.For(std::chrono::milliseconds(10))) return Tell(step, "stopped", 1);
    }
    return Tell(step, std::to_string(refused) + " refused", refused == 0 ? 0 : 1);
  }

  int View(const ScriptStep& step) {
    if (viewer_ != nullptr) return Tell(step, "already viewing", 1);
    VNCViewConfig_S config;
    config.bSendKeyboardEvent = 1;
    config.bSendPointerEvent = 1;
    // Only the exact word "clip=1" turns on sending the clipboard; another second argument leaves
    // it off.
    config.bSendClipboard = step.args.size() > 1 && step.args[1] == "clip=1" ? 1 : 0;
    viewer_ = room_.start_view(static_cast<uint32_t>(Num(step.args[0])), config);
    return Tell(step, "", viewer_ != nullptr ? 0 : 1);
  }

  // Each kind of check becomes a condition that is polled until it holds, the limit passes or a
  // stop comes, so a script needs no wait before an expect.
  int Expect(const ScriptStep& step) {
    const auto& a = step.args;
    const std::string& what = a[0];
    std::function<bool()> holds;
    if (what == "frame") {
      int w = 0, h = 0;
      if (std::sscanf(a[1].c_str(), "%dx%d", &w, &h) != 2) return Tell(step, "not WxH", 1);
      // A picture that arrived before this step does not count: the size must match and at least
      // one more picture must have come since.
      const uint64_t before = room_.pictures().count;
      holds = [this, w, h, before] {
        const ViewPictures p = room_.pictures();
        return p.count > before && p.width == w && p.height == h;
      };
    } else if (what == "pictures") {
      const uint64_t n = static_cast<uint64_t>(Num(a[1]));
      // Wants the exact number, unlike audio-sent and logged, which accept more. Once the count
      // has passed n, the step waits out the limit and fails.
      holds = [this, n] { return room_.pictures().count == n; };
    } else if (what == "clipboard") {
      const uint64_t n = static_cast<uint64_t>(Num(a[1]));
      holds = [n] { return rfb::x11::ReceivedClipboardTexts() == n; };
    } else if (what == "audio-sent") {
      const uint64_t n = static_cast<uint64_t>(Num(a[1]));
      holds = [n] { return wmultiavmp::CountedMediaUnits(MULTIAV_MEDIATYPE_AUDIO).sent >= n; };
    } else if (what == "logged" && a.size() > 2) {
      const size_t n = static_cast<size_t>(Num(a[1]));
      std::string text;
      for (size_t i = 2; i < a.size(); ++i) text += (i > 2 ? " " : "") + a[i];
      holds = [this, n, text] { return lines_.Count(text) >= n; };
    } else {
      return Tell(step, "unknown", 1);
    }
    return Tell(step, "", wait_.Until(holds) ? 0 : 1);
  }

  const ShareRoom& room_;
  const RoadWait& wait_;
  const Echo& echo_;
  LineCapture& lines_;
  IVncHostMP* host_ = nullptr;
  vncview::CVncViewMP* viewer_ = nullptr;
};

}  // namespace

// Groups the NAL units of an H.264 byte stream into pictures, start codes included. A unit closes
// when a NAL that can begin a picture follows a slice: SPS, PPS, IDR slice, P slice gives two
// units, the first three NALs and then the last. Bytes before the first start code are left out,
// and a stream without one gives an empty list.
std::vector<std::string> SplitAccessUnits(const std::string& stream) {
  // Start codes (00 00 01, a leading 00 joining it) mark the NAL units.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      // With a four-byte start code the extra zero goes to the NAL it introduces, not to the end
      // of the one before.
      starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  std::vector<std::string> units;
  std::string unit;
  bool has_slice = false;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t begin = starts[k];
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    size_t head = begin;
    while (head < end && stream[head] == 0) ++head;
    head += 1;  // the 01 of the start code
    // Nothing follows the start code, so there is no header byte to read.
    if (head >= end) continue;
    const int type = static_cast<unsigned char>(stream[head]) & 0x1F;
    // Types 1 and 5 are the slices of ordinary and IDR pictures.
    const bool slice = type == 1 || type == 5;
    // first_mb_in_slice is the slice header's first field; 0 is coded as
    // the single bit 1.
    const bool first_slice = slice && head + 1 < end && (static_cast<unsigned char>(stream[head + 1]) & 0x80) != 0;
    // SEI, SPS, PPS and access unit delimiter come ahead of a picture's slices. A later slice of
    // the same picture has a non-zero first_mb_in_slice, so its top bit is 0 and it stays in the
    // current unit.
    const bool opens = type == 6 || type == 7 || type == 8 || type == 9 || first_slice;
    if (opens && has_slice) {
      units.push_back(std::move(unit));
      unit.clear();
      has_slice = false;
    }
    unit.append(stream, begin, end - begin);
    has_slice |= slice;
  }
  // Trailing headers with no slice after them make no picture and are dropped.
  if (!unit.empty() && has_slice) units.push_back(std::move(unit));
  return units;
}

// Returns 0 when all steps succeeded, 1 when one failed and 2 when the script could not be read or
// has a malformed step. In the last case nothing has been started. An empty script succeeds with
// steps=0.
int RunShareScript(const ShareRoom& room, const RoadWait& wait, const std::string& script, const Echo& echo) {
  std::vector<ScriptStep> steps;
  std::string error;
  if (!ParseRoadScript(script, &steps, &error)) {
    echo("share.script " + error);
    return 2;
  }
  for (const ScriptStep& step : steps) {
    if (!ShareRoad::Valid(step)) {
      echo("share.script unknown step or wrong arguments: " + step.command);
      return 2;
    }
  }
  // Declared outside the road's block so that it outlives the road, which refers to it, and still
  // receives lines logged while the destructor stops the host and viewer.
  LineCapture lines;
  int result = 0;
  std::string failed = "none";
  size_t done = 0;
  std::string summary;
  {
    ShareRoad road(room, wait, echo, lines);
    for (const ScriptStep& step : steps) {
      if (road.Run(step) != 0) {
        failed = step.command;
        result = 1;
        break;
      }
      ++done;
    }
    // Taken while the road is alive, before its destructor stops the viewer and the host.
    summary = road.Summary();
  }
  echo("result share steps=" + std::to_string(done) + " failed=" + failed + " " + summary);
  return result;
}

}  // namespace coreclient
