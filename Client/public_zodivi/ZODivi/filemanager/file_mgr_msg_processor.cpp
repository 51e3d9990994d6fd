/*
 * Translates between the file server's XML commands and typed calls. Each request builder fills a
 * "cmd" element with a command number and named fields, then passes it with the session id to the
 * codec, which sends it. In the other direction ProcessMsg has the codec turn a received frame
 * into such an element, picks a case by command number, converts the fields and calls the matching
 * reader method on the same thread before it returns. Init or InitReceiveOnly has to succeed
 * first, because ProcessMsg refuses every frame while no reader is set. Replies are tied to
 * requests by Guid, not by a sequence number, so that matching is left to the reader.
 */
#include "Client/public_zodivi/ZODivi/filemanager/file_mgr_msg_processor.h"

#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemanager/filemgr_log.h"
#include "baselib/wnet_helpers.h"
#include "baselib/wstring_convert.h"
#include "baselib/wxml_parser.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace filemanager {

namespace {

// Unsigned values travel as signed 32-bit text and ReadInt casts them back, so the full range
// survives: 3000000000 is written as -1294967296 and read as 3000000000 again. Code that reads
// such a field in another way has to apply the same cast.
void AddInt(TiXmlElement* cmd, const char* name, uint32_t value) {
  WXmlParser_AddFieldValue(cmd, name, static_cast<int32_t>(value));
}

// Detects a malformed GUID by parsing the text twice over different starting bytes, 0xA5 and zero.
// If the parser leaves any byte unwritten, the two results differ there and the read fails. *guid
// is written only on success, so a caller that ignores the result keeps the value it had.
bool ReadGuid(const TiXmlElement* element, const char* name, _GUID* guid) {
  _GUID probe{};
  std::memset(&probe, 0xA5, sizeof probe);
  const char* text = WXmlParser_GetFieldValue(element, name, probe);
  // 38 is the length of the braced form: 32 hex digits, 4 hyphens and 2 braces.
  if (text == nullptr || std::strlen(text) != 38) return false;
  _GUID again{};
  WXmlParser_GetFieldValue(element, name, again);
  // Changed both times to the same value: the text had the GUID form.
  if (std::memcmp(&probe, &again, sizeof probe) != 0) return false;
  *guid = again;
  return true;
}

// The fallback is returned when the parser yields no value, so a caller passing 0 cannot tell a
// missing field from a real 0. Where that difference matters, as for ConvertStatus in ProcessMsg,
// the parser is called directly.
uint32_t ReadInt(const TiXmlElement* element, const char* name, uint32_t fallback) {
  int32_t value = static_cast<int32_t>(fallback);
  if (WXmlParser_GetFieldValue(element, name, value) == nullptr) return fallback;
  return static_cast<uint32_t>(value);
}

// A reply without a Result still reaches the reader, carrying kResultMissing, instead of being
// dropped here.
uint16_t ReadResult(const TiXmlElement* element) {
  return static_cast<uint16_t>(ReadInt(element, "Result", kResultMissing));
}

// Into a zeroed field: on failure the field is emptied again.
void ReadWideInto(const TiXmlElement* element, const char* name, wchar_t* buffer, int size) {
  if (WXmlParser_GetFieldValue(element, name, buffer, size) == nullptr) buffer[0] = L'\0';
  // Terminates the field even if the parser filled it to the last character; size must be at least
  // 1.
  buffer[size - 1] = L'\0';
}

// A name (a file's display or file name) into a field of `size`
// characters: one longer than the field is cut after size - 1 characters
// (each wide character a whole one), never dropped, so a file keeps as
// much of the name it was given as its record holds and no row goes
// without a name. Text that is not UTF-8, or no field, leaves it empty.
void ReadWideName(const TiXmlElement* element, const char* name, wchar_t* buffer, int size) {
  buffer[0] = L'\0';
  // With a null buffer and size 0 the call is used for the text pointer it returns, which gives
  // the whole length whatever the field's size is.
  const char* text = WXmlParser_GetFieldValue(element, name, static_cast<char*>(nullptr), 0);
  if (text == nullptr) return;
  const size_t bytes = std::strlen(text);
  // Keeps the length well inside int, since the conversion below takes its capacity as an int.
  if (bytes >= static_cast<size_t>(INT_MAX / 4)) return;
  // A UTF-8 character takes one byte at least: room for all of them.
  std::vector<wchar_t> wide(bytes + 1, L'\0');
  // The buffer was emptied at the start, so returning on a failed conversion leaves an empty name
  // and not a stale one.
  if (WBASELIB::ConvertUtf8ToUnicode(text, wide.data(), static_cast<int>(wide.size())) <= 0) return;
  // With a size of 8 and a name of 10 characters, keep is min(10, 7) = 7: seven characters are
  // copied and the terminator goes to index 7, the last slot. A name of 5 characters is copied
  // whole, with the terminator at index 5.
  const size_t keep = std::min(std::wcslen(wide.data()), static_cast<size_t>(size - 1));
  if (keep < std::wcslen(wide.data())) FILEMGR_LOG("file name of %zu bytes cut to %zu characters.\n", bytes, keep);
  std::wmemcpy(buffer, wide.data(), keep);
  buffer[keep] = L'\0';
}

// Narrow text into a buffer of `size` bytes; longer text leaves it as it is.
void ReadNarrow(const TiXmlElement* element, const char* name, char* buffer, int size) {
  WXmlParser_GetFieldValue(element, name, buffer, size);
}

// Narrow text without a buffer, cut to fit `size` bytes.
void ReadNarrowCut(const TiXmlElement* element, const char* name, char* buffer, size_t size) {
  // A missing field leaves the buffer as it was, so callers zero the record first. The size must
  // be at least 1, because size - 1 is unsigned and would wrap at 0.
  const char* text = WXmlParser_GetFieldValue(element, name, static_cast<char*>(nullptr), 0);
  if (text == nullptr) return;
  std::strncpy(buffer, text, size - 1);
  buffer[size - 1] = '\0';
}

}  // namespace

// The codec is set up before either pointer is stored, so a failed call leaves m_pSessions and
// m_pReader as they were.
bool CFileMgrMsgProcessor::Init(ISessionManager2* sessions, IFileMgrMsgReader* reader) {
  if (sessions == nullptr || reader == nullptr || !m_Codec.Init(sessions, 1)) return false;
  m_pSessions = sessions;
  m_pReader = reader;
  return true;
}

// Sets no session manager. ProcessMsg needs only the reader and the codec, and WriteLoginReq tests
// m_pSessions before using it.
bool CFileMgrMsgProcessor::InitReceiveOnly(IFileMgrMsgReader* reader) {
  if (reader == nullptr || !m_Codec.InitReceiveOnly()) return false;
  m_pReader = reader;
  return true;
}

// Releases the codec only; the reader and session manager pointers keep their values.
void CFileMgrMsgProcessor::Release() { m_Codec.Release(); }

// Common last step of the request builders. WriteRefreshReq is the exception: it calls the codec
// itself and so leaves no log line.
void CFileMgrMsgProcessor::Write(uint16_t session, TiXmlElement& cmd) {
  m_Codec.SendXml(&cmd, session);
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  cmd.Accept(&printer);
  FILEMGR_LOG("Write:ID:%u,data:%s.\n", session, printer.CStr());
}

// Writes the same field names that ReadEntry reads, so a name changed in one has to change in the
// other. File and directory requests share this layout, and a directory therefore carries the file
// fields as well.
void CFileMgrMsgProcessor::AddEntryFields(TiXmlElement* cmd, const WFILELISTITEM& item) {
  WXmlParser_AddFieldValue(cmd, "Guid", item.guidItem);
  WXmlParser_AddFieldValue(cmd, "GuidParent", item.guidParent);
  WXmlParser_AddFieldValue(cmd, "FileDisplayName", item.szDisplayName);
  WXmlParser_AddFieldValue(cmd, "FileName", item.szFileName);
  WXmlParser_AddFieldValue(cmd, "FileExName", item.szFileExName);
  AddInt(cmd, "FileSize", item.dwFileSize);
  AddInt(cmd, "CreatorID", item.dwCreatorID);
  AddInt(cmd, "FileType", item.wFileType);
  AddInt(cmd, "FileWidth", item.wFileWidth);
  AddInt(cmd, "FileHeight", item.wFileHeight);
  AddInt(cmd, "SubFileCount", item.wSubFileCount);
  AddInt(cmd, "CheckCode", item.dwCheckCode);
  WXmlParser_AddFieldValue(cmd, "FileUrl", item.szFileUrl);
  AddInt(cmd, "ServerAppID", item.wServerAppID);
  WXmlParser_AddFieldValue(cmd, "ServerAddrLink", item.szServerAddrLink);
}

// Fills one record from a list element. Only Guid is required, since the reader identifies entries
// by it; other fields that are missing end up zero or empty.
bool CFileMgrMsgProcessor::ReadEntry(const TiXmlElement* element, WFILELISTITEM* item) {
  // The caller passes an uninitialised record, and several readers below leave their target
  // untouched on failure, so this clearing is what gives those fields a defined value.
  std::memset(item, 0, sizeof *item);
  if (!ReadGuid(element, "Guid", &item->guidItem)) return false;
  // The result is ignored on purpose of tolerance: an entry with a missing or malformed parent is
  // kept, with an all-zero GuidParent.
  ReadGuid(element, "GuidParent", &item->guidParent);
  // The record is zeroed: a text that does not convert or fit leaves its
  // field empty, so the texts are read straight into it.
  ReadWideName(element, "FileDisplayName", item->szDisplayName, WFILE_NAME_CHARS);
  ReadWideName(element, "FileName", item->szFileName, WFILE_NAME_CHARS);
  ReadWideInto(element, "FileExName", item->szFileExName, WFILE_EXT_CHARS);
  item->dwFileSize = ReadInt(element, "FileSize", 0);
  item->dwCreatorID = ReadInt(element, "CreatorID", 0);
  // The 16-bit fields keep the low 16 bits of the number read, so 70000 would be stored as 4464.
  item->wFileType = static_cast<uint16_t>(ReadInt(element, "FileType", 0));
  item->wFileWidth = static_cast<uint16_t>(ReadInt(element, "FileWidth", 0));
  item->wFileHeight = static_cast<uint16_t>(ReadInt(element, "FileHeight", 0));
  item->wSubFileCount = static_cast<uint16_t>(ReadInt(element, "SubFileCount", 0));
  item->dwCheckCode = ReadInt(element, "CheckCode", 0);
  ReadWideInto(element, "FileUrl", item->szFileUrl, WFILE_URL_CHARS);
  item->wServerAppID = static_cast<uint16_t>(ReadInt(element, "ServerAppID", 0));
  // Cut to fit, unlike FileExName and FileUrl above, which are emptied when the parser rejects
  // them.
  ReadNarrowCut(element, "ServerAddrLink", item->szServerAddrLink, WFILE_ADDR_BYTES);
  return true;
}

void CFileMgrMsgProcessor::WriteLoginReq(const char* room_node_id, uint32_t terminal_type, uint32_t room_id,
                                         uint8_t login_name_type, const char* user_node_id, const wchar_t* user_name,
                                         const char* user_password, const char* room_password, uint16_t session) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 8700);
  WXmlParser_SetVersion(&cmd, "0");
  WXmlParser_AddFieldValue(&cmd, "RoomNodeID", room_node_id);
  AddInt(&cmd, "TerminalType", terminal_type);
  AddInt(&cmd, "RoomID", room_id);
  AddInt(&cmd, "LoginNameType", login_name_type);
  WXmlParser_AddFieldValue(&cmd, "UserNodeID", user_node_id);
  WXmlParser_AddFieldValue(&cmd, "UserName", user_name);
  WXmlParser_AddFieldValue(&cmd, "UserPassword", user_password);
  WXmlParser_AddFieldValue(&cmd, "RoomPassword", room_password);
  SESSIONINFO info{};
  // LoginServerAddr tells the server which remote IP and port this session is connected to, as
  // "ip:port". It is optional: without a session manager, or when the session lookup fails with a
  // negative result, the login goes out without it.
  if (m_pSessions != nullptr && m_pSessions->GetSessionInfo(session, &info) >= 0) {
    char ip[WBASELIB::kIPStringSize] = {};
    WBASELIB::IPToString(info.dwRemoteIP, ip);
    const std::string addr = std::string(ip) + ":" + std::to_string(info.wRemotePort);
    WXmlParser_AddFieldValue(&cmd, "LoginServerAddr", addr.c_str());
  }
  Write(session, cmd);
}

void CFileMgrMsgProcessor::WriteLogoutReq(uint16_t session) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 8701);
  Write(session, cmd);
}

// Asks leave to send a file; the answer comes back as 8802 with the same Guid. The file's name is
// not sent here, only its extension, size and conversion wishes. The full record follows in
// WriteAddFileReq.
void CFileMgrMsgProcessor::WriteSendFileReq(const _GUID& guid, const wchar_t* ext_name, uint32_t file_size,
                                            uint8_t save_in_server, uint8_t need_convert, const char* convert_format,
                                            uint16_t dpi_quality, uint16_t session) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 8702);
  WXmlParser_AddFieldValue(&cmd, "Guid", guid);
  // A null extension leaves the field out altogether, which differs from sending an empty one.
  if (ext_name != nullptr) WXmlParser_AddFieldValue(&cmd, "ExtName", ext_name);
  AddInt(&cmd, "FileSize", file_size);
  AddInt(&cmd, "SaveInServer", save_in_server);
  AddInt(&cmd, "NeedConvert", need_convert);
  WXmlParser_AddFieldValue(&cmd, "ConvertFormat", convert_format);
  AddInt(&cmd, "ConvertDPIQuality", dpi_quality);
  Write(session, cmd);
}

void CFileMgrMsgProcessor::WriteAddFileReq(const WFILELISTITEM& item, uint16_t session) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 8703);
  AddEntryFields(&cmd, item);
  Write(session, cmd);
}

void CFileMgrMsgProcessor::WriteRefreshReq(uint16_t session) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 8704);
  m_Codec.SendXml(&cmd, session);
}

void CFileMgrMsgProcessor::WriteDelFileReq(const _GUID& guid, uint16_t session) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 8705);
  WXmlParser_AddFieldValue(&cmd, "Guid", guid);
  Write(session, cmd);
}

void CFileMgrMsgProcessor::WriteAddDirReq(const WFILELISTITEM& item, uint16_t session) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 8707);
  AddEntryFields(&cmd, item);
  Write(session, cmd);
}

void CFileMgrMsgProcessor::WriteDelDirReq(const _GUID& guid, uint16_t session) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 8709);
  WXmlParser_AddFieldValue(&cmd, "Guid", guid);
  Write(session, cmd);
}

void CFileMgrMsgProcessor::WriteRenameReq(const _GUID& guid, const wchar_t* name, uint16_t session) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 8711);
  WXmlParser_AddFieldValue(&cmd, "Guid", guid);
  // With a null name the request is still sent, carrying only the Guid.
  if (name != nullptr) WXmlParser_AddFieldValue(&cmd, "FileDisplayName", name);
  Write(session, cmd);
}

void CFileMgrMsgProcessor::WriteMoveReq(const _GUID& guid, const _GUID& parent, uint16_t session) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 8712);
  WXmlParser_AddFieldValue(&cmd, "Guid", guid);
  // The field is ParentGuid here and in reply 8812, but GuidParent inside list entries; the two
  // spellings are not interchangeable.
  WXmlParser_AddFieldValue(&cmd, "ParentGuid", parent);
  Write(session, cmd);
}

// Asks leave to receive a file; the answer is 8813. The server fields are spelled SrvAppID and
// SrvAddrLink here and in replies 8802 and 8813, while list entries and 8815 use ServerAppID and
// ServerAddrLink.
void CFileMgrMsgProcessor::WriteRecvFileReq(const _GUID& guid, uint32_t check_code, uint16_t app_id,
                                            const char* addr_link, uint16_t session) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 8713);
  WXmlParser_AddFieldValue(&cmd, "Guid", guid);
  AddInt(&cmd, "CheckCode", check_code);
  AddInt(&cmd, "SrvAppID", app_id);
  WXmlParser_AddFieldValue(&cmd, "SrvAddrLink", addr_link);
  Write(session, cmd);
}

// ProcessMsg has no case for 8816, so the reader gets no direct reply to a cancel request.
void CFileMgrMsgProcessor::WriteCancelConvertReq(const _GUID& guid, uint16_t session) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 8716);
  WXmlParser_AddFieldValue(&cmd, "Guid", guid);
  Write(session, cmd);
}

// Returns false for a frame it cannot parse, an unknown command or a missing required field;
// otherwise it returns the reader's own answer. False therefore does not prove that the reader was
// not called.
bool CFileMgrMsgProcessor::ProcessMsg(const uint8_t* data, uint32_t length) {
  if (m_pReader == nullptr) {
    FILEMGR_LOG("CFileMgrMsgProcessor::ProcessMsg reader is empty!.\n");
    return false;
  }
  TiXmlElement cmd("cmd");
  if (data == nullptr || !m_Codec.ParseFrame(data, length, &cmd)) {
    FILEMGR_LOG("CFileMgrMsgProcessor::ProcessMsg m_msgPack faild!.\n");
    return false;
  }
  uint16_t id = 0;
  if (WXmlParser_GetCommand(&cmd, id) == nullptr) {
    FILEMGR_LOG("CFileMgrMsgProcessor::ProcessMsg WXmlParser_GetCommand faild!.\n");
    return false;
  }
  FILEMGR_LOG("CFileMgrMsgProcessor::ProcessMsg %u 0x%x.\n", id, id);
  _GUID guid{};
  switch (id) {
    case 8800:
      return m_pReader->OnLoginRep(ReadInt(&cmd, "UserID", 0), ReadResult(&cmd),
                                   static_cast<uint8_t>(ReadInt(&cmd, "Right", 0)),
                                   static_cast<int8_t>(ReadInt(&cmd, "EnableSaveFile", 0)));
    case 8802:
    case 8813: {
      if (!ReadGuid(&cmd, "Guid", &guid)) return false;
      // The link may be null and is passed on without a copy. It was read from cmd, which is
      // destroyed on return, so a reader that needs it later has to copy the text during the call.
      const char* link = WXmlParser_GetFieldValue(&cmd, "SrvAddrLink", static_cast<char*>(nullptr), 0);
      const uint16_t result = ReadResult(&cmd);
      const uint32_t check = ReadInt(&cmd, "CheckCode", 0);
      const uint16_t app = static_cast<uint16_t>(ReadInt(&cmd, "SrvAppID", 0));
      return id == 8802 ? m_pReader->OnSendFileRep(guid, result, check, app, link)
                        : m_pReader->OnRecvFileRep(guid, result, check, app, link);
    }
    // These four replies have the same shape, a Guid and a Result, so they are read once and then
    // told apart by number.
    case 8803:
    case 8805:
    case 8807:
    case 8809: {
      if (!ReadGuid(&cmd, "Guid", &guid)) return false;
      const uint16_t result = ReadResult(&cmd);
      if (id == 8803) return m_pReader->OnAddFileRep(guid, result);
      if (id == 8805) return m_pReader->OnDelFileRep(guid, result);
      if (id == 8807) return m_pReader->OnAddDirRep(guid, result);
      return m_pReader->OnDelDirRep(guid, result);
    }
    case 8804:
    case 8808: {
      const char* tag = id == 8804 ? "File" : "FileDir";
      // Holds the answer for the last entry that could be read. With three File elements of which
      // the second has no valid Guid, OnAddFile runs twice and the third's answer is returned. A
      // list with no readable entry returns false.
      bool answer = false;
      for (const TiXmlElement* child = cmd.FirstChildElement(tag); child != nullptr;
           child = child->NextSiblingElement(tag)) {
        // The record lives for one pass of the loop, so the reader must copy whatever it keeps.
        WFILELISTITEM item;
        if (!ReadEntry(child, &item)) continue;
        answer = id == 8804 ? m_pReader->OnAddFile(item) : m_pReader->OnAddDir(item);
      }
      return answer;
    }
    case 8806:
    case 8810:
      if (!ReadGuid(&cmd, "Guid", &guid)) return false;
      return id == 8806 ? m_pReader->OnDelFile(guid) : m_pReader->OnDelDir(guid);
    case 8811: {
      if (!ReadGuid(&cmd, "Guid", &guid)) return false;
      // The reader gets the name found in the reply; if that is missing or not convertible, it
      // gets an empty string and never null.
      std::vector<wchar_t> name(WFILE_NAME_CHARS, L'\0');
      ReadWideName(&cmd, "FileDisplayName", name.data(), WFILE_NAME_CHARS);
      return m_pReader->OnRenameRep(guid, name.data(), ReadResult(&cmd));
    }
    case 8812: {
      _GUID parent{};
      // Both GUIDs are required, unlike in ReadEntry: a move without a readable parent is dropped
      // rather than reported with a zero one.
      if (!ReadGuid(&cmd, "Guid", &guid) || !ReadGuid(&cmd, "ParentGuid", &parent)) return false;
      return m_pReader->OnMoveFileRep(guid, parent, ReadResult(&cmd));
    }
    case 8815: {
      FileConvertInfo info;
      // ReadNarrow and ReadNarrowCut leave their buffers alone on failure, so this clearing makes
      // a missing text an empty string.
      std::memset(&info, 0, sizeof info);
      int32_t status = 0;
      // A notice without a ConvertStatus is rejected, because a fallback of 0 could not be told
      // from a status of 0 that was really sent.
      if (!ReadGuid(&cmd, "Guid", &info.guid) || WXmlParser_GetFieldValue(&cmd, "ConvertStatus", status) == nullptr)
        return false;
      info.dwConvertStatus = static_cast<uint32_t>(status);
      info.dwRemainTime = ReadInt(&cmd, "RemainTime", 0);
      info.dwFileSize = ReadInt(&cmd, "FileSize", 0);
      info.dwSubFileCount = ReadInt(&cmd, "SubFileCount", 0);
      info.dwFileWidth = ReadInt(&cmd, "FileWidth", 0);
      info.dwFileHeight = ReadInt(&cmd, "FileHeight", 0);
      info.dwCheckCode = ReadInt(&cmd, "CheckCode", 0);
      info.dwQueueFiles = ReadInt(&cmd, "QueueFiles", 0);
      info.dwServerAppID = ReadInt(&cmd, "ServerAppID", 0);
      ReadNarrowCut(&cmd, "ServerAddrLink", info.szServerAddrLink, sizeof info.szServerAddrLink);
      // Text too long for the URL or extension leaves that field empty, so the reader sees no
      // shortened value; the server link above is cut instead.
      ReadNarrow(&cmd, "FileUrl", info.szFileUrl, sizeof info.szFileUrl);
      ReadNarrow(&cmd, "FileExName", info.szFileExName, sizeof info.szFileExName);
      return m_pReader->OnConvertFile(info);
    }
    default:
      return false;
  }
}

}  // namespace filemanager
