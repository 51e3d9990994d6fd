#include "clientcommon/meetingcore/steps/step_result_collect.h"

namespace meetingcore {

namespace {

const char* const kNames[STEP_TYPE_COUNT] = {
    "meetingFront",  "auth",     "meetingInside",   "front",       "front_connect",   "front_user",
    "front_room",    "front_room_list", "meeting",  "meeting_connect", "meeting_login", "meeting_complete",
    "media",         "file_mgr", "whieteboard",     "local_audio", "local_video",
};
const wchar_t* const kWideNames[STEP_TYPE_COUNT] = {
    L"meetingFront", L"auth",     L"meetingInside",   L"front",       L"front_connect",   L"front_user",
    L"front_room",   L"front_room_list", L"meeting",  L"meeting_connect", L"meeting_login", L"meeting_complete",
    L"media",        L"file_mgr", L"whieteboard",     L"local_audio", L"local_video",
};

}  // namespace

const char* StepTypeName(StepType type) {
  return type >= 0 && type < STEP_TYPE_COUNT ? kNames[type] : nullptr;
}

const wchar_t* StepTypeNameW(StepType type) {
  return type >= 0 && type < STEP_TYPE_COUNT ? kWideNames[type] : nullptr;
}

StepResultCollect::StepResultCollect(Clock clock) : m_Clock(std::move(clock)) {}

timeval StepResultCollect::Now() const {
  if (m_Clock) return m_Clock();
  timeval now{};
  gettimeofday(&now, nullptr);
  return now;
}

bool StepResultCollect::AddStep(StepType type) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (!m_bEnable) return false;
  return m_mapStep.emplace(type, StepResult{}).second;
}

void StepResultCollect::StepStart(StepType type) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (!m_bEnable) return;
  AddStep(type);
  StepResult& step = m_mapStep[type];
  step.tvStart = Now();
  step.tvEnd = timeval{};
}

void StepResultCollect::StepComplete(StepType type, int result) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (!m_bEnable) return;
  auto found = m_mapStep.find(type);
  if (found == m_mapStep.end()) return;
  found->second.nResult = result;
  found->second.tvEnd = Now();
}

const StepResult* StepResultCollect::GetStep(StepType type) const {
  auto found = m_mapStep.find(type);
  return found == m_mapStep.end() ? nullptr : &found->second;
}

}  // namespace meetingcore
