// Step timing: when each step of logging in and entering a room started,
// when it ended and with which result.
//
// The actions start and complete the session steps, the command writer
// starts the request steps as it writes them and the command reader
// completes them with the server's result. The records stay for the
// collector's lifetime; a step may run any number of times and keeps its
// last start, end and result.
//
// Threads: main thread only (no lock), each change checked in debug builds.
// The clock is a seam for tests.
#pragma once

#include <sys/time.h>

#include <functional>
#include <map>

#include "clientcommon/meetingcore/bus/thread_checker.h"

namespace meetingcore {

enum StepType : int32_t {
  STEP_MEETING_FRONT = 0,
  STEP_AUTH = 1,
  STEP_MEETING_INSIDE = 2,
  STEP_FRONT = 3,
  STEP_FRONT_CONNECT = 4,
  STEP_FRONT_USER = 5,
  STEP_FRONT_ROOM = 6,
  STEP_FRONT_ROOM_LIST = 7,
  STEP_MEETING = 8,
  STEP_MEETING_CONNECT = 9,
  STEP_MEETING_LOGIN = 10,
  STEP_MEETING_COMPLETE = 11,
  STEP_MEDIA = 12,
  STEP_FILE_MGR = 13,
  STEP_WHITEBOARD = 14,
  STEP_LOCAL_AUDIO = 15,
  STEP_LOCAL_VIDEO = 16,
  STEP_TYPE_COUNT = 17,
};

// The name of a step ("front_connect", ...), narrow and wide; null for a
// value outside the table.
const char* StepTypeName(StepType type);
const wchar_t* StepTypeNameW(StepType type);

struct StepResult {
  int nResult = 0;
  timeval tvStart{};
  timeval tvEnd{};
};

class StepResultCollect {
 public:
  using Clock = std::function<timeval()>;
  // `clock` empty: the time of day.
  explicit StepResultCollect(Clock clock = {});

  void StepStart(StepType type);
  // True when a record was inserted.
  bool AddStep(StepType type);
  // Ignored for a step that was never started.
  void StepComplete(StepType type, int result);

  // The record of a step, or null.
  const StepResult* GetStep(StepType type) const;
  const std::map<StepType, StepResult>& Steps() const { return m_mapStep; }

 private:
  timeval Now() const;

  bool m_bEnable = true;
  Clock m_Clock;
  std::map<StepType, StepResult> m_mapStep;
  ThreadChecker m_Thread;
};

}  // namespace meetingcore
