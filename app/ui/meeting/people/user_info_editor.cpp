/*
 * Checks typed participant data and writes it to the room for the one participant the editor is
 * bound to. open stores that participant's id, and save needs it: it runs the field checks,
 * fetches the current record by id, overlays three fields and sends the result. Success or a
 * vanished participant clears the id; a refusal leaves it, so the user can correct the input and
 * save again.
 */
#include "app/ui/meeting/people/user_info_editor.h"

namespace zvpeople {

const char* UserInfoEditor::MessageKey(Result result) {
  switch (result) {
    case Result::kNickNameLength:
      return "meetingUserView_Msg_NickNameLength";
    case Result::kMobileFormatError:
      return "meetingUserView_Msg_MobileFormatError";
    case Result::kMobileLength:
      return "meetingUserView_Msg_MobileLength";
    case Result::kEmailFormatError:
      return "meetingUserView_Msg_EmailFormatError";
    case Result::kEmailLength:
      return "meetingUserView_Msg_EmailLength";
    case Result::kSendFailed:
      return "meetingUserView_Msg_SaveFailed";
    case Result::kSaved:
    case Result::kUserGone:
    case Result::kNotOpen:
      break;
  }
  return "";
}

size_t UserInfoEditor::Utf16Length(const std::string& utf8, bool* valid) {
  size_t units = 0;
  bool ok = true;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the sequence length; a continuation byte or other invalid lead gives 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > utf8.size()) {
      ok = false;
      // Steps one byte so that the loop goes on after a bad or cut-off sequence: "ab\xC3" yields 3
      // units and valid = false.
      len = 1;
    } else {
      for (size_t k = 1; k < len; ++k) {
        if ((static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) ok = false;
      }
    }
    // Four-byte sequences lie beyond U+FFFF and take a surrogate pair.
    units += len == 4 ? 2 : 1;
    i += len;
  }
  if (valid) *valid = ok;
  return units;
}

UserInfoEditor::Result UserInfoEditor::Check(const UserInfoFields& fields) {
  bool valid = true;
  const size_t nick = Utf16Length(fields.nick_name, &valid);
  if (nick == 0 || nick > kMaxNickName || !valid) return Result::kNickNameLength;
  if (!fields.mobile.empty()) {
    // Character set before length, so forty plus signs report the format error.
    if (fields.mobile.find_first_not_of("0123456789\n") != std::string::npos) return Result::kMobileFormatError;
    if (fields.mobile.size() > kMaxMobile) return Result::kMobileLength;
  }
  if (!fields.email.empty()) {
    static constexpr const char* kEmailChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@._\n";
    if (fields.email.find_first_not_of(kEmailChars) != std::string::npos) return Result::kEmailFormatError;
    if (fields.email.size() > kMaxEmail) return Result::kEmailLength;
  }
  return Result::kSaved;
}

UserInfoFields UserInfoEditor::open(const RoomUserInfoObj& user) {
  user_id_ = user.dwUserID;
  return {user.strUserName, user.strNickName, user.strMobile, user.strEMail};
}

UserInfoEditor::Result UserInfoEditor::save(const UserInfoFields& fields, const ParticipantSource& source,
                                            RoomCommands& room) {
  if (!isOpen()) return Result::kNotOpen;
  const Result checked = Check(fields);
  if (checked != Result::kSaved) return checked;
  RoomUserInfoObj user;
  // Fetched at saving time, so the fields not edited here go out with their current values.
  if (!source.getUser(user_id_, &user)) {
    close();
    return Result::kUserGone;
  }
  user.strNickName = fields.nick_name;
  user.strMobile = fields.mobile;
  user.strEMail = fields.email;
  if (!room.UserUpdateInfo(user)) return Result::kSendFailed;
  close();
  return Result::kSaved;
}

}  // namespace zvpeople
