#include "app/ui/whiteboard/mark_tool.h"

namespace wbui {

DVNZVMarkToolWhiteBoardCtrl* DVNZVMarkToolWhiteBoardCtrl::shareInstance() {
  static DVNZVMarkToolWhiteBoardCtrl* instance = new DVNZVMarkToolWhiteBoardCtrl;  // lives as long as the process
  return instance;
}

}  // namespace wbui
