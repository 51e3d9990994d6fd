// The tab area or the split area of a meeting-window state: the area's
// numbers and its items in order. The items are shared, not owned: copying
// an area gives a new list that holds the same item objects, and two areas
// are equal only when their lists hold the same objects (two items built
// separately with equal values are different items).
//
// Threads: main thread, like the meeting window that holds the areas.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/models/wndstate/data_block_obj.h"

namespace zvmodels {

struct AreaDataObj {
  uint8_t id = 0;
  uint8_t screenID = 0;
  int32_t style = 0;
  int32_t userData = 0;
  std::vector<std::shared_ptr<DataBlockObj>> dataBlockList;

  // Takes the numbers of `other` and a new list of its item objects.
  void copy(const AreaDataObj& other);
  // Equal numbers and the same item objects in the same order.
  bool isEqualTo(const AreaDataObj& other) const;
  // A new area with the numbers and the item objects of `area`.
  static AreaDataObj newCopy(const AreaDataObj& area);
};

}  // namespace zvmodels
