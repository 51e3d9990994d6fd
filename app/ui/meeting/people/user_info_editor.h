// The participant-information editor's rules: which participant it edits
// and whether the typed nickname, mobile number and e-mail address may be
// saved. The editor is bound to the participant whose menu opened it, by
// the id taken at opening: menus opened on other participants meanwhile do
// not move it, and a participant who left is not written.
//
//   UserInfoEditor editor;
//   editor.open(user);                                 // binds user.dwUserID
//   auto result = editor.save(fields, source, room);   // kSaved, or the message key
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/ui/meeting/people/participant_commands.h"

namespace zvpeople {

struct UserInfoFields {
  std::string user_name;  // shown, never saved
  std::string nick_name;
  std::string mobile;
  std::string email;
};

class UserInfoEditor {
 public:
  static constexpr size_t kMaxNickName = 64;
  static constexpr size_t kMaxMobile = 32;
  static constexpr size_t kMaxEmail = 64;

  enum class Result {
    kSaved,         // sent and closed
    kUserGone,      // closed; the participant has left
    kSendFailed,    // the meeting did not take it; the window stays open
    kNickNameLength,
    kMobileFormatError,
    kMobileLength,
    kEmailFormatError,
    kEmailLength,
    kNotOpen,
  };

  // The message key of a refusal, "" for the others.
  static const char* MessageKey(Result result);
  // The first rule the fields break, or kSaved when none. Lengths count
  // UTF-16 units; a nickname that is not valid UTF-8 is refused as the
  // nickname's error rather than sent to the server.
  static Result Check(const UserInfoFields& fields);
  static size_t Utf16Length(const std::string& utf8, bool* valid = nullptr);

  // Binds to `user` and answers the fields to show.
  UserInfoFields open(const RoomUserInfoObj& user);
  void close() { user_id_ = 0; }
  bool isOpen() const { return user_id_ != 0; }
  uint64_t userID() const { return user_id_; }

  // Checks, then writes the bound participant's nickname, mobile number and
  // e-mail address through `room`. A refusal keeps the editor open.
  Result save(const UserInfoFields& fields, const ParticipantSource& source, RoomCommands& room);

 private:
  uint64_t user_id_ = 0;
};

}  // namespace zvpeople
