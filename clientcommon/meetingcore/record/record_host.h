// What the local recording needs of the rest of the meeting: the meeting
// data container's audio device, media transport, room user manager and
// configuration, and the components it creates.
//
// The container implements IConfRecorderHost; tests give their own. The
// pointers returned are borrowed and stay valid while the recorder is
// initialised with the host.
//
// Threads: called on the main thread (start, stop, stream changes), except
// GetLocalUserID, which the recorder also asks from media threads; it must
// be safe there.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/iaudio_device.h"
#include "Client/public_zodivi/include/zodivi/imedia_data_sink.h"
#include "Client/public_zodivi/include/zodivi/iscreen_recorder.h"
#include "clientcommon/meetingcore/config/conf_records.h"

// The media transport's data-sink operation: user 0 sets the sink of every
// stream; another user sets the sink of that user's stream (media type,
// media id). A null sink takes it back.
class IRecordMediaTransport {
 public:
  virtual int SetDataSink(uint32_t user_id, uint64_t user_value, uint8_t media_type, uint8_t media_id,
                          IMediaDataSink* sink) = 0;
  virtual ~IRecordMediaTransport() = default;
};

class IConfRecorderHost {
 public:
  virtual bool ReadRecordParam(RecordParam& param) = 0;
  // Null when the meeting has no audio device.
  virtual IAudioDevice* GetAudioDevice() = 0;
  // Null when the meeting has no media transport.
  virtual IRecordMediaTransport* GetMediaTransport() = 0;
  // The local user's id, as the room user manager gives it.
  virtual uint32_t GetLocalUserID() = 0;
  // New components with one reference for the caller; a negative result on
  // failure.
  virtual HRESULT CreateScreenRecorder(IScreenRecorder** out) = 0;
  virtual HRESULT CreateAudioGroup(IAudioGroup** out) = 0;
  // The main screen's size in pixels.
  virtual void GetScreenSize(int* width, int* height) = 0;
  virtual ~IConfRecorderHost() = default;
};
