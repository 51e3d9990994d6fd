// The meeting window's commands, data and recorder over the application's
// adaptors: the meeting-room state adaptor, the data container adaptor (with
// its configuration and user manager adaptors and a video device adaptor)
// and the recorder adaptor.
//
//   MainFrameParts parts;
//   parts.commands = MakeMeetingRoomCommands(MeetingRoomStateAdaptor::initWithUICallback(frame));
//   parts.data = MakeMeetingData(ConfDataContainerAdaptor::getInstance());
//   parts.recorder = MakeMeetingRecorder(&ConfRecorderAdaptor::instance());
//
// Ownership: owns the meeting-room adaptor; borrows the data container and
// the recorder (process-wide). Threads: main thread only.
#pragma once

#include <memory>

#include "app/ui/meeting/frame/frame_services.h"

namespace zvadaptors {
class ConfDataContainerAdaptor;
class ConfRecorderAdaptor;
class MeetingRoomStateAdaptor;
}  // namespace zvadaptors

namespace zvframe {

std::unique_ptr<MeetingRoomCommands> MakeMeetingRoomCommands(
    std::unique_ptr<zvadaptors::MeetingRoomStateAdaptor> adaptor);
// The adaptor behind commands made by MakeMeetingRoomCommands, else null.
zvadaptors::MeetingRoomStateAdaptor* MeetingRoomAdaptorOf(MeetingRoomCommands* commands);
std::unique_ptr<MeetingData> MakeMeetingData(zvadaptors::ConfDataContainerAdaptor* data);
std::unique_ptr<MeetingRecorder> MakeMeetingRecorder(zvadaptors::ConfRecorderAdaptor* recorder);

}  // namespace zvframe
