/*
 * Plays a whiteboard script against a live board component, one step at a time, and echoes the
 * outcome of each step. RunBoardScript parses and checks the whole script, waits until the
 * document is there, then feeds the steps to a BoardRoad. A step that changes the board issues its
 * command and then polls the local document set through RoadWait, so its result says whether the
 * change showed up here, not just whether the call was accepted. BoardNotify passes the
 * component's callbacks to those polls through atomics. The first failing step ends the run, yet
 * the settled document is still summed up before the board is destroyed.
 */
#include "tools/core_client/board_script.h"

#include <sys/stat.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_component.h"
#include "platform/media_times.h"

using namespace multiwhiteboard;

namespace coreclient {

namespace {

using Echo = std::function<void(const std::string&)>;
using Room = std::function<IWMultiWhiteBoard*(IMultiWhiteBoardNotify*)>;
using Files = std::function<std::vector<WFILELISTITEM>()>;

// What the whiteboard tells this participant (its dispatcher thread).
class BoardNotify : public IMultiWhiteBoardNotify {
 public:
  void OnLoginRep(uint16_t r) override { login = r; }
  void OnGetDocRep() override { ready = true; }
  void OnRecvFileComplete(uint32_t, const _GUID&) override { ++received; }
  void OnSendFileComplete(uint32_t, const _GUID&) override { ++sent; }
  // The moment the core tells of a pen stroke, for the stroke latency
  // between two programs (matched to the drawer's "stroke-sent" by id).
  void OnAddWBObject(uint32_t, int32_t, const WBGraphicsObj* obj) override {
    if (obj != nullptr && obj->m_obj_type == WB_OBJ_PENCIL && platform::MediaTimesOn())
      platform::NoteMediaTime("stroke-noticed", obj->m_id, platform::SteadyNowNs());
  }
  // Holds -1 until the login reply arrives. RunBoardScript gives up early on a value above 0; a
  // reply of 0 keeps it waiting for the document.
  std::atomic<int> login{-1};
  std::atomic<bool> ready{false};
  // Counts from login on and is never reset, so "expect pictures N" compares with the total of the
  // whole run, not with what came since the last step.
  std::atomic<int> received{0};
  std::atomic<int> sent{0};
};

// Folds each byte in by xor and then multiplication, wrapping at 64 bits, so the order of the
// bytes counts as well as their values. The unsigned char keeps bytes above 127 from being
// sign-extended into the upper bits.
std::string Digest(const std::string& text) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
  // Sixteen hex digits, zero-padded, and the terminator.
  char out[17];
  std::snprintf(out, sizeof(out), "%016" PRIx64, h);
  return out;
}

// Width and height of a PNG file; false when it is not one.
bool PngSize(const std::string& path, tagSIZE* size, uint32_t* length) {
  // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type (4 bytes each),
  // so the width lies at byte 16 and the height at byte 20, both big-endian: 00 00 02 80 reads as
  // 640. A file shorter than 24 bytes fails the read.
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head) || head[1] != 'P' || head[2] != 'N' || head[3] != 'G')
    return false;
  size->cx = (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
  size->cy = (head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23];
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return false;
  *length = static_cast<uint32_t>(st.st_size);
  return size->cx > 0 && size->cy > 0;
}

// Runs the steps of one script. It keeps only pointers and references to the caller's objects, so
// all of them must outlive it. The one state carried from step to step is opened_. Run indexes the
// arguments without checking their number, so a step must have passed Valid first.
class BoardRoad {
 public:
  BoardRoad(IWMultiWhiteBoard* board, BoardNotify& notify, const RoadWait& wait, const Echo& echo, const Files& files)
      : board_(board), notify_(notify), set_(*static_cast<IMultiWhiteBoardImp*>(board)->Set()), wait_(wait),
        echo_(echo), files_(files) {}

  // Each entry gives the least and the most arguments: "draw" takes 5, or 6 with page=N. Only the
  // number is checked here; an unknown shape, a bad path or an unknown expectation fails when the
  // step runs.
  static bool Valid(const ScriptStep& step) {
    static const std::map<std::string, std::pair<size_t, size_t>> kArgs = {
        {"open", {1, 1}},   {"open-picture", {1, 1}}, {"open-file", {1, 1}},  {"draw", {5, 6}},
        {"picture", {5, 6}}, {"erase", {1, 2}},       {"page", {1, 1}},       {"zoom", {1, 1}},
        {"bkcolor", {1, 1}}, {"indicator", {2, 2}},   {"scroll", {2, 2}},     {"turn", {0, 0}},
        {"clear", {0, 0}},   {"close", {0, 0}},       {"expect", {2, 4}},     {"settle", {0, 0}},
        {"strokes", {1, 2}}};
    auto found = kArgs.find(step.command);
    return found != kArgs.end() && step.args.size() >= found->second.first && step.args.size() <= found->second.second;
  }

  // Steps that work without a current board (the open family, settle, clear, expect) are
  // dispatched before Current is asked; the others fail with "no board" when the room has none.
  // Returns 0 for success and 1 for failure, after echoing the step's line.
  int Run(const ScriptStep& step) {
    const std::string& c = step.command;
    const auto& a = step.args;
    if (c == "open" || c == "open-picture" || c == "open-file") return Open(step);
    // Reports 0 even when the wait ended before the document came to rest.
    if (c == "settle") {
      Settled();
      return Tell(step, "", 0);
    }
    if (c == "clear") {
      const bool ok = board_->Clear() == 0 && wait_.Until([&] { return board_->GetCount() == 0; });
      opened_ = 0;
      return Tell(step, "", ok ? 0 : 1);
    }
    if (c == "expect") return Expect(step);
    const uint32_t id = Current();
    if (id == 0) return Tell(step, "no board", 1);
    if (c == "close") {
      // An empty callback turns With into a test of whether the set still holds the board; the
      // step succeeds once it does not.
      const bool ok = board_->Close(id) == 0 && wait_.Until([&] { return !set_.With(id, [](WBContainer&) {}); });
      if (opened_ == id) opened_ = 0;
      return Tell(step, "", ok ? 0 : 1);
    }
    if (c == "draw" || c == "picture") return Draw(step, id);
    if (c == "erase") return Erase(step, id);
    if (c == "strokes") return Strokes(step, id);
    tagPOINT pt{Num(a, 0), a.size() > 1 ? Num(a, 1) : 0};
    // Starts as a failure; each branch below replaces it with its call's result, and 0 means
    // accepted.
    HRESULT sent = 1;
    // The branches' lambdas use pt by reference, which works because they are called only before
    // this method returns.
    std::function<bool(const WBStatusData&)> shown;
    if (c == "page") {
      sent = board_->SetCurPage(id, pt.x);
      shown = [&](const WBStatusData& s) { return s.m_page == pt.x; };
    } else if (c == "zoom") {
      sent = board_->SetCurZoom(id, pt.x);
      shown = [&](const WBStatusData& s) { return s.m_zoom == pt.x; };
    } else if (c == "bkcolor") {
      sent = board_->SetBkColorIndex(id, pt.x);
      shown = [&](const WBStatusData& s) { return s.m_bkcolor_index == pt.x; };
    } else if (c == "indicator") {
      sent = board_->SetIndicator(id, pt);
      shown = [&](const WBStatusData& s) { return s.m_indicator_point.x == pt.x && s.m_indicator_point.y == pt.y; };
    } else if (c == "scroll") {
      sent = board_->SetScroll(id, pt);
      shown = [&](const WBStatusData& s) {
        return s.m_lefttop_position.x == pt.x && s.m_lefttop_position.y == pt.y;
      };
    } else {  // turn
      // The angle to expect is not known here, so any change from the earlier one counts. It must
      // be read before the call, or a quick turn could already be in it and the wait would see no
      // difference. The lambda copies it because the variable ends with this branch.
      int32_t before = 0;
      set_.With(id, [&](WBContainer& wb) { before = wb.Data().m_status.m_rotationangle; });
      sent = board_->SetRotateAngle(id, 0);
      shown = [before](const WBStatusData& s) { return s.m_rotationangle != before; };
    }
    // A refused call fails at once without waiting. held starts false on each poll, so a board
    // that has disappeared meanwhile never counts as showing the value.
    const bool ok = sent == 0 && wait_.Until([&] {
      bool held = false;
      set_.With(id, [&](WBContainer& wb) { held = shown(wb.Data().m_status); });
      return held;
    });
    return Tell(step, "", ok ? 0 : 1);
  }

  // The settled document's line.
  std::string Result() {
    const std::string document = Settled();
    echo_("board.document " + document);
    return "boards=" + std::to_string(board_->GetCount()) + " digest=" + Digest(document);
  }

 private:
  // A missing argument and one that does not start with a number both give 0; "12x" gives 12.
  static int32_t Num(const std::vector<std::string>& args, size_t i) {
    return i < args.size() ? static_cast<int32_t>(std::strtol(args[i].c_str(), nullptr, 10)) : 0;
  }
  // The page may stand anywhere among the arguments, and the first match wins: "page=3" is read
  // from its sixth character on and gives 3. Without one it is page 1.
  static int32_t PageOf(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
      if (arg.rfind("page=", 0) == 0) return static_cast<int32_t>(std::strtol(arg.c_str() + 5, nullptr, 10));
    return 1;
  }

  // Echoes the step with its arguments and hands the result back, so that callers can end with it:
  // a refused shape gives "board.draw rect 1 2 3 4 (refused) result 1".
  int Tell(const ScriptStep& step, const std::string& detail, int result) {
    std::string line = "board." + step.command;
    for (const std::string& arg : step.args) line += " " + arg;
    if (!detail.empty()) line += " (" + detail + ")";
    echo_(line + " result " + std::to_string(result));
    return result;
  }

  // The board this client opened, else the newest the room holds.
  uint32_t Current() {
    // The remembered board counts only while the set still holds it, as it may have been closed
    // since. Otherwise the highest id is taken as the newest, and 0 means no board.
    if (opened_ != 0 && set_.With(opened_, [](WBContainer&) {})) return opened_;
    uint32_t newest = 0;
    set_.ForEach([&](uint32_t id, WBContainer&) { newest = std::max(newest, id); });
    return newest;
  }

  // Polls the printed document until it has stayed the same for 400 ms; each difference restarts
  // that time, so a change after 300 ms puts the end at 700 ms or later. When the wait gives up
  // first, the last text seen is returned.
  std::string Settled() {
    using Clock = std::chrono::steady_clock;
    std::string last = set_.PrintDocument();
    Clock::time_point changed = Clock::now();
    wait_.Until([&] {
      std::string now = set_.PrintDocument();
      if (now != last) {
        last = std::move(now);
        changed = Clock::now();
      }
      return Clock::now() - changed >= std::chrono::milliseconds(400);
    });
    return last;
  }

  // Opens a board in one of three ways, makes it active and remembers it as the current one. The
  // step succeeds when the local set holds the board, which may be later than the id is returned.
  int Open(const ScriptStep& step) {
    const std::string& what = step.args[0];
    uint32_t id = 0;
    if (step.command == "open") {
      id = board_->Open(what.c_str(), nullptr, 0);
    } else if (step.command == "open-picture") {
      tagSIZE size{};
      uint32_t length = 0;
      // Checked before Open, so a file that is not a PNG leaves no board behind.
      if (!PngSize(what, &size, &length)) return Tell(step, "not a PNG picture", 1);
      id = board_->Open(what.c_str(), &size, length);
      // The background goes to the others once the user shares it.
      if (id != 0) board_->UploadDocument(id, 0);
    } else {
      // The list is asked for again on each poll, because the document may be listed, or get its
      // sub-files, only after the step began; an entry with none is passed over.
      const std::wstring wanted(what.begin(), what.end());
      WFILELISTITEM item{};
      const bool listed = wait_.Until([&] {
        for (const WFILELISTITEM& entry : files_())
          if (wanted == entry.szDisplayName && entry.wSubFileCount > 0) {
            // Copied, since the list it points into is gone once the loop ends.
            item = entry;
            return true;
          }
        return false;
      });
      if (!listed) return Tell(step, "not listed", 1);
      id = board_->Open(&item);
    }
    if (id == 0) return Tell(step, "refused", 1);
    board_->SetActive(id, 1);
    opened_ = id;
    const bool in_set = wait_.Until([&] { return set_.With(id, [](WBContainer&) {}); });
    return Tell(step, "board " + std::to_string(id), in_set ? 0 : 1);
  }

  // Adds one shape and waits until the page holds one more than before. The unique_ptr frees the
  // shape on every early return; release() passes it to the board, and obj must not be used after
  // that.
  int Draw(const ScriptStep& step, uint32_t id) {
    static const std::map<std::string, WBObjectType> kKinds = {
        {"rect", WB_OBJ_RECT}, {"ellipse", WB_OBJ_ELLIPSE}, {"arrow", WB_OBJ_ARROW}, {"line", WB_OBJ_BEELINE},
        {"pencil", WB_OBJ_PENCIL}, {"text", WB_OBJ_TEXT}, {"hand", WB_OBJ_HAND}};
    const auto& a = step.args;
    const bool picture = step.command == "picture";
    auto kind = kKinds.find(a[0]);
    // For "picture" the first argument is a path, so kind may be end() there; it is read only when
    // picture is false.
    if (!picture && kind == kKinds.end()) return Tell(step, "unknown shape", 1);
    const int32_t page = PageOf(a);
    std::unique_ptr<WBGraphicsObj> obj(WBDataHelper::AllocWBGraphicsObj(picture ? WB_OBJ_PICTURE : kind->second));
    if (!obj) return Tell(step, "no shape", 1);
    auto* points = static_cast<WBPointGraphics*>(obj.get());
    const tagRECT rect{Num(a, 1), Num(a, 2), Num(a, 3), Num(a, 4)};
    // Plane shapes get their points from the helper, made from the rectangle. Others take the two
    // corners as they are: "draw K 10 20 110 70" then yields the points (10,20) and (110,70).
    if (dynamic_cast<WBPlaneGraphics*>(obj.get()) != nullptr) {
      WBDataHelper::MakeRectToPointObj(points, rect);
    } else {
      points->m_point = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    }
    if (auto* text = dynamic_cast<WBTextGraphics*>(obj.get())) text->m_text = "zorvex";
    if (auto* pic = dynamic_cast<WBPictureGraphics*>(obj.get())) {
      tagSIZE size{};
      uint32_t length = 0;
      if (!PngSize(a[0], &size, &length)) return Tell(step, "not a PNG picture", 1);
      pic->m_file_name = a[0];
      pic->m_file_stream_length = length;
    }
    // Both counts are taken before AddObject. Taken after it, a change that was already in would
    // be counted as old, and the wait would look for one that never comes.
    size_t before = Shapes(id, page);
    const int sent_before = notify_.sent;
    if (board_->AddObject(id, page, obj.release()) != 0) return Tell(step, "refused", 1);
    bool ok = wait_.Until([&] { return Shapes(id, page) == before + 1; });
    // A picture's file is sent to the others.
    if (ok && picture) ok = wait_.Until([&] { return notify_.sent > sent_before; });
    return Tell(step, "", ok ? 0 : 1);
  }

  // N pen strokes of 16 points each at fresh places of page 1, one at a
  // time: each is added once the one before is on this client's page and
  // the pause (milliseconds, default 100) has passed, so that no stroke
  // waits behind another. Each addition is noted as "stroke-sent ID" at
  // the moment it is handed to the core.
  int Strokes(const ScriptStep& step, uint32_t id) {
    const int32_t count = Num(step.args, 0);
    const int32_t pause_ms = step.args.size() > 1 ? Num(step.args, 1) : 100;
    if (count < 1 || count > 1000 || pause_ms < 0 || pause_ms > 10000) return Tell(step, "out of range", 1);
    for (int32_t k = 0; k < count; ++k) {
      std::unique_ptr<WBGraphicsObj> obj(WBDataHelper::AllocWBGraphicsObj(WB_OBJ_PENCIL));
      auto* pen = static_cast<WBPointGraphics*>(obj.get());
      // Places run in rows of 25, 30 units apart: stroke k=27 starts at x=20+2*30=80,
      // y=20+1*30=50. A stroke spans 15 by 9 units, so neighbours do not touch. After 625 strokes
      // the places repeat.
      const int32_t x = 20 + (k % 25) * 30, y = 20 + (k / 25 % 25) * 30;
      for (int32_t p = 0; p < 16; ++p) pen->m_point.push_back({x + p, y + (p % 4) * 3});
      // Read now, because obj is empty after release().
      const uint32_t obj_id = obj->m_id;
      const size_t before = Shapes(id, 1);
      // Taken before the call, so that the latency includes the time spent in AddObject; it is
      // noted only once the stroke was accepted.
      const int64_t sent_ns = platform::SteadyNowNs();
      if (board_->AddObject(id, 1, obj.release()) != 0) return Tell(step, "refused", 1);
      if (platform::MediaTimesOn()) platform::NoteMediaTime("stroke-sent", obj_id, sent_ns);
      if (!wait_.Until([&] { return Shapes(id, 1) == before + 1; })) return Tell(step, "not added", 1);
      if (!wait_.For(std::chrono::milliseconds(pause_ms))) return Tell(step, "stopped", 1);
    }
    return Tell(step, "", 0);
  }

  // Shapes are numbered from 1 in list order. An N of 0 or beyond the list leaves obj_id at 0,
  // which ends the step as "no such shape". Only the id leaves the callback, not a pointer into
  // the set's data.
  int Erase(const ScriptStep& step, uint32_t id) {
    const int32_t page = PageOf(step.args);
    const int32_t n = Num(step.args, 0);
    uint32_t obj_id = 0;
    set_.With(id, [&](WBContainer& wb) {
      if (const WBPageData* p = wb.Data().m_document.Page(page)) {
        int32_t i = 0;
        for (const WBGraphicsObj* obj : p->m_graphicsobj_list)
          if (++i == n) obj_id = obj->m_id;
      }
    });
    if (obj_id == 0) return Tell(step, "no such shape", 1);
    const size_t before = Shapes(id, page);
    const bool ok = board_->DelObject(id, page, obj_id) == 0 && wait_.Until([&] { return Shapes(id, page) + 1 == before; });
    return Tell(step, "", ok ? 0 : 1);
  }

  // Gives 0 for a missing board or page just as for an empty page.
  size_t Shapes(uint32_t id, int32_t page) {
    size_t n = 0;
    set_.With(id, [&](WBContainer& wb) {
      if (const WBPageData* p = wb.Data().m_document.Page(page)) n = p->m_graphicsobj_list.size();
    });
    return n;
  }

  // Evaluates the whole condition anew on each poll, including which board is current, so a board
  // opened later by another participant can still meet it. An unknown WHAT never holds and fails
  // when the wait gives up.
  int Expect(const ScriptStep& step) {
    const auto& a = step.args;
    const std::string& what = a[0];
    const int32_t v = Num(a, 1), w = Num(a, 2);
    auto holds = [&] {
      if (what == "boards") return static_cast<int32_t>(board_->GetCount()) == v;
      // At least N, as the count only grows; the other numbers must match exactly.
      if (what == "pictures") return notify_.received >= v;
      const uint32_t id = Current();
      bool held = false;
      set_.With(id, [&](WBContainer& wb) {
        const WBStatusData& s = wb.Data().m_status;
        const WBDocData& doc = wb.Data().m_document;
        if (what == "shapes") {
          // Unlike in Shapes, a missing page does not pass for an empty one: "expect shapes 0"
          // needs the page to exist.
          const WBPageData* p = doc.Page(PageOf(a));
          held = p != nullptr && static_cast<int32_t>(p->m_graphicsobj_list.size()) == v;
        } else if (what == "pages") {
          held = doc.m_page_count == v;
        } else if (what == "background") {
          int32_t with = 0;
          for (const WBPageData* p : doc.m_page_vector) with += p != nullptr && p->m_bg ? 1 : 0;
          held = with == v;
        } else if (what == "name") {
          held = s.m_name == a[1];
        } else if (what == "page") {
          held = s.m_page == v;
        } else if (what == "zoom") {
          held = s.m_zoom == v;
        } else if (what == "bkcolor") {
          held = s.m_bkcolor_index == v;
        } else if (what == "indicator") {
          held = s.m_indicator_point.x == v && s.m_indicator_point.y == w;
        } else if (what == "scroll") {
          held = s.m_lefttop_position.x == v && s.m_lefttop_position.y == w;
        }
      });
      return held;
    };
    const bool ok = wait_.Until(holds);
    return Tell(step, "", ok ? 0 : 1);
  }

 private:
  IWMultiWhiteBoard* board_;
  BoardNotify& notify_;
  MultiWBContainer& set_;
  const RoadWait& wait_;
  const Echo& echo_;
  const Files& files_;
  // The board opened last by this script, 0 for none. Set by Open, and cleared by clear and by
  // closing that board.
  uint32_t opened_ = 0;
};

}  // namespace

// Returns 2 before the room is even asked for a board, 1 when the login or a step fails, and 0
// otherwise.
int RunBoardScript(const Room& room, const Files& files, const RoadWait& wait, const std::string& script,
                   const Echo& echo) {
  std::vector<ScriptStep> steps;
  std::string error;
  if (!ParseRoadScript(script, &steps, &error)) {
    echo("board.script " + error);
    return 2;
  }
  // The whole script is checked first, so that a typo in a late step cannot leave the shared board
  // half changed.
  for (const ScriptStep& step : steps) {
    if (!BoardRoad::Valid(step)) {
      echo("board.script unknown step or wrong arguments: " + step.command);
      return 2;
    }
  }
  // The component reports to this object, so it has to exist until after Destroy.
  BoardNotify notify;
  IWMultiWhiteBoard* board = room(&notify);
  if (board == nullptr) {
    echo("board.session failed");
    return 1;
  }
  // A positive login reply ends the wait early, but only the document's arrival counts as success.
  // The line below shows -1 when no reply came at all.
  if (!wait.Until([&] { return notify.ready.load() || notify.login > 0; }) || !notify.ready.load()) {
    echo("board.login " + std::to_string(notify.login.load()));
    board->Destroy();
    return 1;
  }
  // The driver acts as the room's presenter would.
  board->SetAccessMode(0xFFFF);
  int result = 0;
  std::string failed = "none";
  size_t done = 0;
  std::string summary;
  {
    // The inner block ends the road, with its reference into the board's set, before Destroy; the
    // summary has to be taken while the board still exists.
    BoardRoad road(board, notify, wait, echo, files);
    for (const ScriptStep& step : steps) {
      if (road.Run(step) != 0) {
        failed = step.command;
        result = 1;
        break;
      }
      // Counts only steps that succeeded: when the third of five fails, the line says steps=2 and
      // names the third.
      ++done;
    }
    summary = road.Result();
  }
  echo("result board steps=" + std::to_string(done) + " failed=" + failed + " " + summary);
  board->Destroy();
  return result;
}

}  // namespace coreclient
