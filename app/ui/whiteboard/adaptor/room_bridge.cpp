// Apart from the adaptor: the meeting data's headers and the whiteboard
// records both declare the core's font record, so they are never included
// together.
#include "app/ui/whiteboard/adaptor/multi_wb_operate_adaptor.h"
#include "app/models/params/file_vote_conversions.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace wbui {

MultiWBOperateAdaptor::WhiteBoardFactory MultiWBOperateAdaptor::roomWhiteBoardFactory() {
  return [](IMultiWhiteBoardNotify* sink) -> IWMultiWhiteBoard* {
    CConfDataContainer* data = CConfDataContainer::getInstance();
    return data != nullptr ? data->CreateWhiteBoard(sink) : nullptr;
  };
}

bool MultiWBOperateAdaptor::fileListRecordFromObj(const zvmodels::FileListItemObj& item, WFILELISTITEM* record) {
  return zvmodels::fileListItemFromObj(&item, record);
}

}  // namespace wbui
