// The entrance role: answers the entrance configuration request (1000) with
// the platform type and the configuration center's address and resolved
// addresses (1100) from the demo data. A malformed request is logged and
// gets no answer.
#pragma once

#include "tools/meeting_server/demo_data.h"
#include "tools/meeting_server/meeting_role.h"

class EntranceRole : public MeetingRole {
 public:
  EntranceRole(const DemoData& data, uint16_t app_id) : data_(data), app_id_(app_id) {}
  const char* Name() const override { return "entrance"; }
  uint16_t AppId() const override { return app_id_; }
  void OnCommand(uint16_t session, const TiXmlElement& cmd,
                 std::vector<std::unique_ptr<TiXmlElement>>& replies) override;

 private:
  const DemoData& data_;
  uint16_t app_id_;
};
