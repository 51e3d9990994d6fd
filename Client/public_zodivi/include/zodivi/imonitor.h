// The media monitor: a table of a meeting's media streams and the stall
// ("stuck") reports of those streams, handed to the framework's monitor
// agent for the monitoring service.
//
// Results: 0, 0x80004003 for a null pointer, 0x80004005 for any other
// failure. Threads: any thread; the component serialises its operations.
#pragma once

#include <cstdint>

#include "vezororod/framework/frame_unknown.h"

// {5E449F72-F597-4EB7-84C4-41427975FC8D}
inline constexpr _GUID CLSID_Monitor = {
    0x5e449f72, 0xf597, 0x4eb7, {0x84, 0xc4, 0x41, 0x42, 0x79, 0x75, 0xfc, 0x8d}};
// {8400C289-6A95-4CF5-94AE-415DE324AEB6}
inline constexpr _GUID IID_IMonitor = {
    0x8400c289, 0x6a95, 0x4cf5, {0x94, 0xae, 0x41, 0x5d, 0xe3, 0x24, 0xae, 0xb6}};

class IMonitor : public IUnknown {
 public:
  // The arguments are not used: the agent is the framework's own, started
  // by the framework. Fails when already started or without an agent.
  virtual HRESULT Start(const char* addr, int32_t port, const char* app_id, const char* token,
                        const char* user_id) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetLocalInfo(const char* user_id, const char* group_id) = 0;
  // Makes or overwrites the entry of `stream_id`.
  virtual HRESULT AddMediaStreamInfo(uint32_t stream_id, const char* src_user_id, uint8_t value, const char* text,
                                     const char* sid, uint8_t kind) = 0;
  // Marks the entry removed; it stays reportable for a while.
  virtual HRESULT RmvMediaStreamInfo(uint32_t stream_id) = 0;
  // Marks every live entry of `kind` removed; kind 2 marks them all.
  virtual HRESULT ClearMediaStreamInfo(uint8_t kind) = 0;
  virtual HRESULT Report(const char* json, const char* kind) = 0;
  virtual HRESULT ReportVideoStuck(uint32_t stream_id, uint32_t count, uint32_t stuck_ms, uint32_t duration) = 0;
  virtual HRESULT ReportAudioStuck(uint32_t stream_id, uint32_t count, uint32_t stuck_ms, uint32_t duration) = 0;
};
