#include "clientcommon/meetingcore/update/update_wire.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "baselib/wxml_parser.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"

namespace clientupdate {

namespace {

void SplitVersion(const std::string& text, int out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = 0;
  size_t start = 0;
  for (int i = 0; i < 4 && start <= text.size(); ++i) {
    const size_t dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    out[i] = std::atoi(part.c_str());
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
}

uint32_t ReadLength(const uint8_t* head) {
  return static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 | static_cast<uint32_t>(head[6]) << 16 |
         static_cast<uint32_t>(head[7]) << 24;
}

}  // namespace

bool ContrastVersion(const std::string& a, const std::string& b) {
  int left[4];
  int right[4];
  SplitVersion(a, left);
  SplitVersion(b, right);
  for (int i = 0; i < 4; ++i) {
    if (left[i] != right[i]) return left[i] > right[i];
  }
  return false;
}

std::string BuildUpdateFrame(const std::string& xml) {
  const uint32_t total = static_cast<uint32_t>(kUpdateHeadSize + xml.size());
  std::string frame(kUpdateMagic, sizeof kUpdateMagic);
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((total >> (8 * i)) & 0xFF));
  frame += xml;
  return frame;
}

std::string BuildVersionRequest(const std::string& product_id, const std::string& version) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, kCmdVersionReq);
  WXmlParser_SetVersion(&cmd, "0");
  WXmlParser_AddFieldValue(&cmd, "ProductID", product_id.c_str());
  WXmlParser_AddFieldValue(&cmd, "Version", version.c_str());
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  cmd.Accept(&printer);
  return BuildUpdateFrame(printer.Str());
}

UpdateReplyReader::UpdateReplyReader(std::string installed_version) : m_strInstalled(std::move(installed_version)) {
  if (m_strInstalled.size() > kMaxVersionLength) m_strInstalled.resize(kMaxVersionLength);
}

void UpdateReplyReader::Reset() {
  m_nFill = 0;
  m_bDone = false;
  m_nCode = kUpdateFailed;
  m_strNewVersion.clear();
  m_strMinVersion.clear();
  m_lsUrls.clear();
}

bool UpdateReplyReader::Finish(int verdict, int* code) {
  m_bDone = true;
  m_nCode = verdict;
  if (code) *code = verdict;
  return true;
}

bool UpdateReplyReader::OnRecvComplete(const uint8_t* data, size_t length, int* code) {
  if (m_bDone) {
    if (code) *code = m_nCode;
    return true;
  }
  if (length > kUpdateBufferSize - m_nFill) {
    DESKTOP_LOG("Client Update,Reply exceeds %u bytes.\n", static_cast<unsigned>(kUpdateBufferSize));
    return Finish(kUpdateFailed, code);
  }
  if (length > 0) std::memcpy(m_Buffer + m_nFill, data, length);
  m_nFill += length;
  if (m_nFill < kUpdateHeadSize) return false;
  // A frame must hold at least one byte of XML and fit the buffer; checked
  // as soon as the head is in, so a bad head never waits for more data.
  const uint32_t total = ReadLength(m_Buffer);
  if (total <= kUpdateHeadSize || total > kUpdateBufferSize) {
    DESKTOP_LOG("Client Update,Invalid Reply Length = %u.\n", total);
    return Finish(kUpdateFailed, code);
  }
  if (m_nFill < total) return false;
  return Finish(Decide(), code);
}

int UpdateReplyReader::Decide() {
  const uint32_t total = ReadLength(m_Buffer);
  auto cmd = std::make_unique<TiXmlElement>("");
  if (!WXmlParser_LoadCommand(cmd.get(), reinterpret_cast<const char*>(m_Buffer + kUpdateHeadSize),
                              static_cast<int>(total - kUpdateHeadSize))) {
    DESKTOP_LOG("Client Update,WXmlParser_LoadCommand Failed.\n");
    return kUpdateFailed;
  }
  uint16_t command = 0;
  if (!WXmlParser_GetCommand(cmd.get(), command)) {
    DESKTOP_LOG("Client Update,WXmlParser_GetCommand Failed.\n");
    return kUpdateFailed;
  }
  if (command != kCmdVersionRep) {
    DESKTOP_LOG("Client Update,Invalid Command,Command = %d.\n", command);
    return kUpdateFailed;
  }
  if (const char* text = WXmlParser_GetFieldValue(cmd.get(), "NewVersion", static_cast<char*>(nullptr), 0))
    m_strNewVersion = text;
  if (const char* text = WXmlParser_GetFieldValue(cmd.get(), "MinVersion", static_cast<char*>(nullptr), 0))
    m_strMinVersion = text;
  m_lsUrls.clear();
  for (const TiXmlElement* field = cmd->FirstChildElement("DownloadURL"); field;
       field = field->NextSiblingElement("DownloadURL")) {
    const char* url = field->Attribute("val");
    if (url) m_lsUrls.emplace_back(url);
  }
  DESKTOP_LOG("Client Update Version,MinVersion = %s,LastVersion = %s.\n", m_strMinVersion.c_str(),
              m_strNewVersion.c_str());
  if (ContrastVersion(m_strMinVersion, m_strInstalled)) return kUpdateForced;
  if (ContrastVersion(m_strNewVersion, m_strInstalled)) return kUpdateNewer;
  return kUpdateCurrent;
}

}  // namespace clientupdate
