// Field-by-field checking of a command a role received.
//
// The roles do not trust the client's own reader: each field of a request is
// looked up, checked for its form (decimal integer in range, text within its
// length) and logged on its own line, together with fields that are missing,
// unexpected, repeated or out of the wire order, and a wrong "ver".
//
//   CommandCheck check("front", session, cmd, {"RoomID", "RoomNodeID", "RoomAppID", "PreferServer"});
//   check.Version("1.3");
//   int32_t room = 0;
//   check.Int("RoomID", &room, true);
//   if (!check.Ok()) ... refuse
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;

class CommandCheck {
 public:
  // `order` lists the fields the command may carry, in wire order.
  CommandCheck(const char* role, uint16_t session, const TiXmlElement& cmd, std::vector<std::string> order);

  void Version(const char* expected);  // null: the command has no "ver"
  // False (and a log line) when required and missing, or not a decimal
  // integer within [low, high]. A missing optional field leaves `out`.
  bool Int(const char* name, int32_t* out, bool required, int64_t low = INT32_MIN, int64_t high = INT32_MAX);
  bool Text(const char* name, std::string* out, bool required, size_t max_length = 256);
  // A text whose value is never logged (passwords).
  bool Secret(const char* name, std::string* out, bool required, size_t max_length = 256);
  // True when every check so far passed.
  bool Ok() const { return ok_; }

 private:
  const char* Val(const char* name, bool required);
  void Fail(const char* what, const char* name, const char* value);
  bool TextField(const char* name, std::string* out, bool required, size_t max_length, bool secret);

  const char* role_;
  uint16_t session_;
  uint16_t command_ = 0;
  const TiXmlElement& cmd_;
  bool ok_ = true;
};
