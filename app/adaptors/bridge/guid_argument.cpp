#include "app/adaptors/bridge/guid_argument.h"

#include <string>

#include "app/models/guid_text.h"
#include "app/models/models_log.h"

namespace zvadaptors {

bool GuidFromArgument(std::string_view text, _GUID* guid) {
  if (guid == nullptr) return false;
  *guid = _GUID{};
  // The one reader of GUID text: a text with fields missing is as damaged
  // as one with a field too many, and must not address the entry whose
  // missing fields happen to be zero.
  _GUID read{};
  if (!zvmodels::guidFromString(std::string(text), &read)) {
    zvmodels::ModelsLog("GUID text \"%.64s\" is not eleven hexadecimal fields, refused", std::string(text).c_str());
    return false;
  }
  *guid = read;
  return true;
}

}  // namespace zvadaptors
