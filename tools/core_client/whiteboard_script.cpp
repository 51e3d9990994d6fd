#include "tools/core_client/whiteboard_script.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_component.h"
#include "vezororod/frameworkobject/framework_object.h"

using namespace multiwhiteboard;

namespace {

using Pump = std::function<bool(const std::function<bool()>&)>;
using Echo = std::function<void(const std::string&)>;
using Room = std::function<IWMultiWhiteBoard*(IMultiWhiteBoardNotify*)>;

// What the whiteboard tells this participant's user interface (on its
// dispatcher thread).
class Notify : public IMultiWhiteBoardNotify {
 public:
  void OnLoginRep(uint16_t r) override { login = r; }
  void OnGetDocRep() override { ready = true; }
  std::atomic<int> login{-1};
  std::atomic<bool> ready{false};
};

template <class T>
std::unique_ptr<WBGraphicsObj> Make(WBObjectType type, std::initializer_list<tagPOINT> points) {
  std::unique_ptr<WBGraphicsObj> obj(WBDataHelper::AllocWBGraphicsObj(type));
  auto* p = static_cast<WBPointGraphics*>(obj.get());
  if (points.size() == 2 && dynamic_cast<WBPlaneGraphics*>(obj.get())) {
    auto it = points.begin();
    WBDataHelper::MakeRectToPointObj(p, tagRECT{it->x, it->y, (it + 1)->x, (it + 1)->y});
  } else {
    p->m_point.assign(points);
  }
  return obj;
}

// FNV-1a: a short, stable digest for the result line.
std::string Digest(const std::string& text) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
  char out[17];
  std::snprintf(out, sizeof(out), "%016" PRIx64, h);
  return out;
}

// The component's document as the report reads it (the operations all go
// through the component's interface; only this reading looks inside).
MultiWBContainer& Document(IWMultiWhiteBoard* board) { return *static_cast<IMultiWhiteBoardImp*>(board)->Set(); }

// The document once it has stopped changing: edits posted together (the
// turn after the shapes) are applied one by one by the dispatcher, and a
// relayed picture arrives in several node messages.
std::string SettledDocument(MultiWBContainer& set, const Pump& pump) {
  using Clock = std::chrono::steady_clock;
  std::string last = set.PrintDocument();
  Clock::time_point changed = Clock::now();
  pump([&] {
    std::string now = set.PrintDocument();
    if (now != last) {
      last = std::move(now);
      changed = Clock::now();
    }
    return Clock::now() - changed >= std::chrono::milliseconds(400);
  });
  return last;
}

// Shapes on the first page of the whiteboard that holds the most there.
size_t MostShapes(MultiWBContainer& set) {
  size_t most = 0;
  set.ForEach([&](uint32_t, WBContainer& wb) {
    if (const auto* page = wb.Data().m_document.Page(1)) most = std::max(most, page->m_graphicsobj_list.size());
  });
  return most;
}

// The room's whiteboard, logged in to its document server as the
// conference core does it; null when that fails.
IWMultiWhiteBoard* LogIn(const Room& room, Notify& notify, const Pump& pump, const Echo& echo) {
  IWMultiWhiteBoard* board = room(&notify);
  if (board == nullptr) {
    echo("whiteboard.session failed");
    return nullptr;
  }
  if (!pump([&] { return notify.ready.load() || notify.login > 0; }) || !notify.ready.load()) {
    echo("whiteboard.login " + std::to_string(notify.login.load()));
    board->Destroy();
    return nullptr;
  }
  echo("whiteboard.ready " + std::to_string(board->GetCount()));
  return board;
}

void Result(const char* role, MultiWBContainer& set, const std::string& document, const Echo& echo) {
  echo(std::string("result whiteboard role=") + role + " shapes=" + std::to_string(MostShapes(set)) +
       " digest=" + Digest(document));
}

}  // namespace

void AddWhiteboardModule() { FWAddComponentEntry(ZVDll_MultiWhiteBoard); }

int DrawScriptedWhiteboard(const Room& room, const Pump& pump, const Echo& echo) {
  Notify notify;
  IWMultiWhiteBoard* board = LogIn(room, notify, pump, echo);
  if (board == nullptr) return 1;
  // The driver draws as the room's presenter would.
  board->SetAccessMode(0xFFFF);
  // A name that is no file: an empty whiteboard of that name.
  const uint32_t id = board->Open("Scripted", nullptr, 0);
  echo("whiteboard.open " + std::to_string(id));
  std::unique_ptr<WBGraphicsObj> shapes[] = {
      Make<WBRectGraphics>(WB_OBJ_RECT, {{20, 20}, {780, 580}}),
      Make<WBPencilGraphics>(WB_OBJ_PENCIL, {{60, 300}, {120, 200}, {180, 300}, {240, 200}, {300, 300}}),
      Make<WBArrowGraphics>(WB_OBJ_ARROW, {{340, 250}, {460, 250}}),
      Make<WBEllipseGraphics>(WB_OBJ_ELLIPSE, {{500, 180}, {700, 320}}),
      Make<WBTextGraphics>(WB_OBJ_TEXT, {{300, 420}, {500, 470}}),
      Make<WBHandGraphics>(WB_OBJ_HAND, {{400, 500}}),
  };
  static_assert(std::size(shapes) == kScriptedWhiteboardShapes);
  static_cast<WBTextGraphics*>(shapes[4].get())->m_text = "zorvex";
  size_t drawn = 0;
  for (auto& shape : shapes) drawn += board->AddObject(id, 1, shape.release()) == 0 ? 1 : 0;
  board->SetRotateAngle(id, 0);  // a quarter turn to the right
  board->SetActive(id, 1);
  MultiWBContainer& set = Document(board);
  // Drawn once the whiteboard holds every shape.
  auto all_drawn = [&] {
    size_t held = 0;
    set.With(id, [&](WBContainer& wb) { held = wb.Data().m_document.Page(1)->m_graphicsobj_list.size(); });
    return held == kScriptedWhiteboardShapes;
  };
  const bool ok = id != 0 && pump(all_drawn);
  echo("whiteboard.draw " + std::to_string(drawn));
  const std::string document = SettledDocument(set, pump);
  echo("whiteboard.document " + document);
  Result("draw", set, document, echo);
  board->Destroy();
  return ok && drawn == kScriptedWhiteboardShapes ? 0 : 1;
}

int WatchWhiteboard(const Room& room, size_t shapes, const Pump& pump, const Echo& echo) {
  Notify notify;
  IWMultiWhiteBoard* board = LogIn(room, notify, pump, echo);
  if (board == nullptr) return 1;
  MultiWBContainer& set = Document(board);
  const bool arrived = pump([&] { return MostShapes(set) >= shapes; });
  const std::string document = SettledDocument(set, pump);
  echo("whiteboard.seen " + std::to_string(MostShapes(set)));
  echo("whiteboard.document " + document);
  Result("view", set, document, echo);
  board->Destroy();
  return arrived ? 0 : 1;
}
