/*
 * Keeps ordered shape lists by page behind one mutex. Writers change a list in place under the
 * lock, while readers receive a vector of their own. Null shapes are turned away on entry, so the
 * stored pointers can be dereferenced when copies are made.
 */
#include "app/ui/whiteboard/board/wb_page_shapes.h"

#include <algorithm>

namespace wbui {

void WBGraphicObjsMap::draw(int32_t page, std::shared_ptr<WBGraphicsObj> shape) {
  if (!shape) return;
  std::lock_guard<std::mutex> hold(lock_);
  // Creates the page when it is new, so hasPage answers true from here on; removals leave an
  // emptied page in the map.
  Shapes& list = pages_[page];
  // Old entries go before the insert, or the new shape would match itself and be erased too.
  std::erase_if(list, [&](const auto& s) { return s && s->isEqual(*shape); });
  if (shape->m_zIndex == 0)
    list.insert(list.begin(), std::move(shape));
  else
    list.push_back(std::move(shape));
}

void WBGraphicObjsMap::remove(int32_t page, uint32_t objectID) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = pages_.find(page);
  if (it == pages_.end()) return;
  std::erase_if(it->second, [&](const auto& s) { return s && s->m_id == objectID; });
}

void WBGraphicObjsMap::append(int32_t page, std::shared_ptr<WBGraphicsObj> shape) {
  if (!shape) return;
  std::lock_guard<std::mutex> hold(lock_);
  pages_[page].push_back(std::move(shape));
}

// The replacement takes over the old shape's place in the drawing order; an id not on the page
// stores nothing.
void WBGraphicObjsMap::replaceFirst(int32_t page, std::shared_ptr<WBGraphicsObj> shape) {
  if (!shape) return;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = pages_.find(page);
  if (it == pages_.end()) return;
  auto found = std::find_if(it->second.begin(), it->second.end(),
                            [&](const auto& s) { return s && s->m_id == shape->m_id; });
  if (found != it->second.end()) *found = std::move(shape);
}

void WBGraphicObjsMap::removeFirst(int32_t page, uint32_t objectID) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = pages_.find(page);
  if (it == pages_.end()) return;
  auto found = std::find_if(it->second.begin(), it->second.end(),
                            [&](const auto& s) { return s && s->m_id == objectID; });
  if (found != it->second.end()) it->second.erase(found);
}

WBGraphicObjsMap::Shapes WBGraphicObjsMap::shapes(int32_t page) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = pages_.find(page);
  return it == pages_.end() ? Shapes{} : it->second;
}

WBGraphicObjsMap::Shapes WBGraphicObjsMap::copies(int32_t page) const {
  // shapes takes and releases the lock itself; holding it here as well would lock a non-recursive
  // std::mutex twice.
  Shapes out = shapes(page);
  for (auto& s : out) s = s->copyWithZone();
  return out;
}

bool WBGraphicObjsMap::hasPage(int32_t page) const {
  std::lock_guard<std::mutex> hold(lock_);
  return pages_.count(page) != 0;
}

}  // namespace wbui
