#include "app/models/wndstate/area_data_obj.h"

namespace zvmodels {

void AreaDataObj::copy(const AreaDataObj& other) {
  id = other.id;
  screenID = other.screenID;
  style = other.style;
  userData = other.userData;
  dataBlockList = other.dataBlockList;  // the same item objects
}

bool AreaDataObj::isEqualTo(const AreaDataObj& other) const {
  // The lists compare element by element as pointers: by identity.
  return id == other.id && screenID == other.screenID && style == other.style && userData == other.userData &&
         dataBlockList == other.dataBlockList;
}

AreaDataObj AreaDataObj::newCopy(const AreaDataObj& area) {
  AreaDataObj fresh;
  fresh.copy(area);
  return fresh;
}

}  // namespace zvmodels
