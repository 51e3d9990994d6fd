// The shapes of every page of one whiteboard: one ordered list per page,
// later shapes drawn on top, a page's background picture (z-order 0) first.
// The meeting's object reports and the local user's own drawing both land
// here; the current page's list is handed to the page view as copies.
//
// A shape reported again with an id the page already holds replaces every
// shape of that id (the meeting's copy wins, and duplicates vanish).
//
// Threads: any thread; one lock guards the lists.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/ui/whiteboard/wb_graphics_obj.h"

namespace wbui {

class WBGraphicObjsMap {
 public:
  using Shapes = std::vector<std::shared_ptr<WBGraphicsObj>>;

  // onDraw: replaces the shapes of the same id, then appends the shape (or
  // puts it first when it is a background, z-order 0).
  void draw(int32_t page, std::shared_ptr<WBGraphicsObj> shape);
  // onDelete: removes every shape of that id from the page.
  void remove(int32_t page, uint32_t objectID);
  // The local user's reports: append; replace the first of the same id.
  void append(int32_t page, std::shared_ptr<WBGraphicsObj> shape);
  void replaceFirst(int32_t page, std::shared_ptr<WBGraphicsObj> shape);
  void removeFirst(int32_t page, uint32_t objectID);

  // The page's list (empty when it has none); the shapes are shared.
  Shapes shapes(int32_t page) const;
  // The page's list with every shape copied: what a view may keep.
  Shapes copies(int32_t page) const;
  bool hasPage(int32_t page) const;

 private:
  mutable std::mutex lock_;
  std::map<int32_t, Shapes> pages_;
};

}  // namespace wbui
