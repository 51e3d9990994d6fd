// The file-list protocol between the file manager and the room's file
// server: XML "cmd" elements (fields as <Name val="..."/>) framed by the
// XML command frame codec. CFileMgrMsgProcessor writes the client's
// commands (8700..8716) and parses the server's messages (8800..8815) into
// calls of IFileMgrMsgReader.
//
// Integers travel as signed 32-bit decimal text (an unsigned value of 2^31
// or more as its negative reading, and back). A message that lacks one of
// its required fields (a valid GUID where a Guid is required) is dropped; a
// missing Result reads as 0xFFFF; any other missing field as 0.
//
// Threads: commands from any thread (the codec serialises its buffers);
// ProcessMsg on the file manager's main thread.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "clientcommon/xmlmsgcodec/xml_msg_codec.h"

class ISessionManager2;
class TiXmlElement;

namespace filemanager {

constexpr uint16_t kResultMissing = 0xFFFF;

class IFileMgrMsgReader {
 public:
  virtual ~IFileMgrMsgReader() = default;
  virtual bool OnLoginRep(uint32_t user_id, uint16_t result, uint8_t right, int8_t enable_save) = 0;
  virtual bool OnSendFileRep(const _GUID& guid, uint16_t result, uint32_t check_code, uint16_t app_id,
                             const char* addr_link) = 0;
  virtual bool OnAddFileRep(const _GUID& guid, uint16_t result) = 0;
  virtual bool OnAddFile(const WFILELISTITEM& item) = 0;
  virtual bool OnDelFileRep(const _GUID& guid, uint16_t result) = 0;
  virtual bool OnDelFile(const _GUID& guid) = 0;
  virtual bool OnAddDir(const WFILELISTITEM& item) = 0;
  virtual bool OnDelDir(const _GUID& guid) = 0;
  virtual bool OnAddDirRep(const _GUID& guid, uint16_t result) = 0;
  virtual bool OnDelDirRep(const _GUID& guid, uint16_t result) = 0;
  virtual bool OnRenameRep(const _GUID& guid, const wchar_t* name, uint16_t result) = 0;
  virtual bool OnMoveFileRep(const _GUID& guid, const _GUID& parent, uint16_t result) = 0;
  virtual bool OnConvertFile(const FileConvertInfo& info) = 0;
  virtual bool OnRecvFileRep(const _GUID& guid, uint16_t result, uint32_t check_code, uint16_t app_id,
                             const char* addr_link) = 0;
};

class CFileMgrMsgProcessor {
 public:
  // False for a null argument or a codec that cannot start.
  bool Init(ISessionManager2* sessions, IFileMgrMsgReader* reader);
  // Parsing only (tests, fuzzing): no session manager, nothing is sent.
  bool InitReceiveOnly(IFileMgrMsgReader* reader);
  void Release();

  void WriteLoginReq(const char* room_node_id, uint32_t terminal_type, uint32_t room_id, uint8_t login_name_type,
                     const char* user_node_id, const wchar_t* user_name, const char* user_password,
                     const char* room_password, uint16_t session);
  void WriteLogoutReq(uint16_t session);
  void WriteSendFileReq(const _GUID& guid, const wchar_t* ext_name, uint32_t file_size, uint8_t save_in_server,
                        uint8_t need_convert, const char* convert_format, uint16_t dpi_quality, uint16_t session);
  void WriteAddFileReq(const WFILELISTITEM& item, uint16_t session);
  void WriteRefreshReq(uint16_t session);
  void WriteDelFileReq(const _GUID& guid, uint16_t session);
  void WriteAddDirReq(const WFILELISTITEM& item, uint16_t session);
  void WriteDelDirReq(const _GUID& guid, uint16_t session);
  void WriteRenameReq(const _GUID& guid, const wchar_t* name, uint16_t session);
  void WriteMoveReq(const _GUID& guid, const _GUID& parent, uint16_t session);
  void WriteRecvFileReq(const _GUID& guid, uint32_t check_code, uint16_t app_id, const char* addr_link,
                        uint16_t session);
  void WriteCancelConvertReq(const _GUID& guid, uint16_t session);

  // One received frame; the reader's answer, false when dropped.
  bool ProcessMsg(const uint8_t* data, uint32_t length);

  // The entry fields of 8703/8707/8804 (exposed for the service and tests).
  static void AddEntryFields(TiXmlElement* cmd, const WFILELISTITEM& item);
  // False without a valid Guid.
  static bool ReadEntry(const TiXmlElement* element, WFILELISTITEM* item);

 private:
  void Write(uint16_t session, TiXmlElement& cmd);

  ISessionManager2* m_pSessions = nullptr;
  IFileMgrMsgReader* m_pReader = nullptr;
  XmlMsgCodec m_Codec;
};

}  // namespace filemanager
