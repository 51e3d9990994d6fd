// The operations a user applies to one whiteboard (page, zoom, turning,
// colour, scroll, indicator, selection, shapes), each with what another
// participant hears of it and how the whiteboard's record shows it. Run on
// a local set (only the record changes) and on a shared one (the peer's
// record changes the same way).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_test_support.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_set.h"

namespace wbtest {

struct OperateCase {
  // What a peer's notify hears ("" when nothing reaches the document).
  const char* heard;
  std::function<bool(multiwhiteboard::MultiWBContainer&, uint32_t)> post;
  // "" when the record shows the operation, else what is wrong.
  std::function<std::string(const multiwhiteboard::WBContainer&)> shows;
};

// For a whiteboard of at least two pages.
inline std::vector<OperateCase> OperateCases() {
  using namespace multiwhiteboard;
  constexpr uint32_t kShape = 0x51, kText = 0x52, kPicture = 0x53;
  auto status = [](const WBContainer& w) -> const WBStatusData& { return w.Data().m_status; };
  auto shape = [](const WBContainer& w, int32_t page, uint32_t id) -> const WBGraphicsObj* {
    const WBPageData* p = w.Data().m_document.Page(page);
    return p ? p->Find(id) : nullptr;
  };
  auto expect = [](bool ok, const std::string& what) { return ok ? std::string() : what; };
  return {
      {"BkColor", [](MultiWBContainer& s, uint32_t wb) { return s.SetBkColorIndex(wb, 3); },
       [=](const WBContainer& w) {
         // The colour follows its index, not only the index.
         return expect(status(w).m_bkcolor_index == 3 && status(w).m_bkcolor == 0x00FAF3E1u,
                       "colour " + std::to_string(status(w).m_bkcolor_index) + "/" +
                           std::to_string(status(w).m_bkcolor));
       }},
      {"Tool", [](MultiWBContainer& s, uint32_t wb) { return s.SetCurPage(wb, 2); },
       [=](const WBContainer& w) { return expect(status(w).m_page == 2, "page"); }},
      {"Zoom", [](MultiWBContainer& s, uint32_t wb) { return s.SetCurZoom(wb, 150); },
       [=](const WBContainer& w) { return expect(status(w).m_zoom == 150, "zoom"); }},
      {"Rotate", [](MultiWBContainer& s, uint32_t wb) { return s.TurnRotateAngle(wb, 1); },
       [=](const WBContainer& w) {
         return expect(status(w).m_rotationangle == -90, "angle " + std::to_string(status(w).m_rotationangle));
       }},
      {"Scroll", [](MultiWBContainer& s, uint32_t wb) { return s.SetScroll(wb, tagPOINT{5, -6}); },
       [=](const WBContainer& w) { return expect(status(w).m_lefttop_position == tagPOINT{5, -6}, "scroll"); }},
      {"Indicator", [](MultiWBContainer& s, uint32_t wb) { return s.SetIndicator(wb, tagPOINT{7, 8}); },
       [=](const WBContainer& w) { return expect(status(w).m_indicator_point == tagPOINT{7, 8}, "indicator"); }},
      {"active", [](MultiWBContainer& s, uint32_t wb) { return s.SetActive(wb); },
       [](const WBContainer&) { return std::string(); }},
      {"add",
       [](MultiWBContainer& s, uint32_t wb) {
         auto rect = MakeShape(WB_OBJ_RECT, 4);
         rect->m_id = kShape;
         return s.AddObject(wb, 2, rect.release());
       },
       [=](const WBContainer& w) {
         auto want = MakeShape(WB_OBJ_RECT, 4);
         want->m_id = kShape;
         const WBGraphicsObj* held = shape(w, 2, kShape);
         return held ? Diff(*held, *want) : "no shape";
       }},
      {"modify",
       [](MultiWBContainer& s, uint32_t wb) {
         auto rect = MakeShape(WB_OBJ_RECT, 9);
         rect->m_id = kShape;
         return s.ModifyObject(wb, 2, rect.get());
       },
       [=](const WBContainer& w) {
         auto want = MakeShape(WB_OBJ_RECT, 9);
         want->m_id = kShape;
         const WBGraphicsObj* held = shape(w, 2, kShape);
         return held ? Diff(*held, *want) : "no shape";
       }},
      {"delete", [](MultiWBContainer& s, uint32_t wb) { return s.DelObject(wb, 2, kShape); },
       [=](const WBContainer& w) { return expect(shape(w, 2, kShape) == nullptr, "still there"); }},
      // A picture shape must name a picture file; anything else is not drawn.
      {"",
       [](MultiWBContainer& s, uint32_t wb) {
         auto picture = MakeShape(WB_OBJ_PICTURE, 1);
         picture->m_id = kText;
         static_cast<WBPictureGraphics*>(picture.get())->m_file_name = "/home/u/notes.txt";
         return s.AddObject(wb, 1, picture.release());
       },
       [=](const WBContainer& w) { return expect(shape(w, 1, kText) == nullptr, "a text file drawn as a picture"); }},
      // Peers are told the picture's file name, never the local path.
      {"add",
       [](MultiWBContainer& s, uint32_t wb) {
         auto picture = MakeShape(WB_OBJ_PICTURE, 2);
         picture->m_id = kPicture;
         static_cast<WBPictureGraphics*>(picture.get())->m_file_name = "/home/u/pictures/cat.PNG";
         return s.AddObject(wb, 1, picture.release());
       },
       [=](const WBContainer& w) {
         auto* held = dynamic_cast<const WBPictureGraphics*>(shape(w, 1, kPicture));
         return held ? expect(held->m_file_name == "cat.PNG", "picture named " + held->m_file_name)
                     : std::string("no picture");
       }},
  };
}

// Returns once every operation posted to `wb` before it has been applied
// (false after 10 s): a marker shape on page `page` is the signal.
inline bool Settle(multiwhiteboard::MultiWBContainer& set, uint32_t wb, int32_t page) {
  using namespace multiwhiteboard;
  static uint32_t marker = 0x7000;
  const uint32_t id = ++marker;
  auto shape = MakeShape(WB_OBJ_PENCIL, 1);
  shape->m_id = id;
  if (!set.AddObject(wb, page, shape.release())) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool done = false;
    set.With(wb, [&](WBContainer& w) {
      const WBPageData* p = w.Data().m_document.Page(page);
      done = p && p->Find(id);
    });
    if (done) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
}

}  // namespace wbtest
