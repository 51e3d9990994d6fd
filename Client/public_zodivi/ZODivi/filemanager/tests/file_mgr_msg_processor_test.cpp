// The file-list protocol's reader and entry fields: list pushes with and
// without Guids, required fields, the missing Result, signed sizes, cut and
// refused texts, ids outside the protocol; the error table; picture sizes;
// and the corpus run of the fuzz entry.
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemanager/file_mgr_msg_processor.h"
#include "Client/public_zodivi/ZODivi/filemanager/fuzz/filemanager_fuzz_entries.h"
#include "baselib/wguid.h"
#include "baselib/wxml_parser.h"

namespace {

using namespace filemanager;

const char kGuid1[] = "{11111111-2222-3333-4444-555555555555}";
const char kGuid2[] = "{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";

std::string Text(const _GUID& guid) {
  char text[64] = {};
  WBASELIB::StringFromGUID2(guid, text, sizeof text);
  return text;
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text);
  return out;
}

struct Recorder : IFileMgrMsgReader {
  std::vector<std::string> calls;
  FileConvertInfo convert{};
  bool Note(const std::string& line) {
    calls.push_back(line);
    return true;
  }
  bool OnLoginRep(uint32_t user, uint16_t result, uint8_t right, int8_t save) override {
    return Note("login " + std::to_string(user) + " " + std::to_string(result) + " " + std::to_string(right) + " " +
                std::to_string(save));
  }
  bool OnSendFileRep(const _GUID& g, uint16_t result, uint32_t check, uint16_t app, const char* link) override {
    return Note("send " + Text(g) + " " + std::to_string(result) + " " + std::to_string(check) + " " +
                std::to_string(app) + " " + (link ? link : "-"));
  }
  bool OnAddFileRep(const _GUID& g, uint16_t result) override { return Note("addrep " + std::to_string(result)); }
  bool OnAddFile(const WFILELISTITEM& item) override {
    return Note("file " + Text(item.guidItem) + " " + Narrow(item.szDisplayName) + " " + std::to_string(item.dwFileSize));
  }
  bool OnDelFileRep(const _GUID&, uint16_t result) override { return Note("delrep " + std::to_string(result)); }
  bool OnDelFile(const _GUID& g) override { return Note("del " + Text(g)); }
  bool OnAddDir(const WFILELISTITEM& item) override { return Note("dir " + Text(item.guidItem)); }
  bool OnDelDir(const _GUID& g) override { return Note("deldir " + Text(g)); }
  bool OnAddDirRep(const _GUID&, uint16_t result) override { return Note("adddirrep " + std::to_string(result)); }
  bool OnDelDirRep(const _GUID&, uint16_t result) override { return Note("deldirrep " + std::to_string(result)); }
  bool OnRenameRep(const _GUID&, const wchar_t* name, uint16_t result) override {
    return Note("rename [" + Narrow(name) + "] " + std::to_string(result));
  }
  bool OnMoveFileRep(const _GUID& g, const _GUID& parent, uint16_t result) override {
    return Note("move " + Text(parent) + " " + std::to_string(result));
  }
  bool OnConvertFile(const FileConvertInfo& info) override {
    convert = info;
    return Note("convert " + std::to_string(info.dwConvertStatus) + " [" + info.szFileUrl + "] " +
                std::to_string(info.dwFileSize));
  }
  bool OnRecvFileRep(const _GUID& g, uint16_t result, uint32_t check, uint16_t, const char*) override {
    return Note("recv " + std::to_string(result) + " " + std::to_string(check));
  }
};

std::vector<uint8_t> Frame(const std::string& xml) {
  std::vector<uint8_t> frame(1, 0);
  frame.insert(frame.end(), xml.begin(), xml.end());
  return frame;
}

std::vector<std::string> Parse(const std::string& xml, bool* answer = nullptr, Recorder* out = nullptr) {
  Recorder local;
  Recorder& recorder = out != nullptr ? *out : local;
  CFileMgrMsgProcessor processor;
  EXPECT_TRUE(processor.InitReceiveOnly(&recorder));
  const std::vector<uint8_t> frame = Frame(xml);
  const bool result = processor.ProcessMsg(frame.data(), static_cast<uint32_t>(frame.size()));
  if (answer != nullptr) *answer = result;
  return recorder.calls;
}

std::string F(const char* name, const std::string& value) { return std::string("<") + name + " val=\"" + value + "\"/>"; }

TEST(FileMgrMsgProcessorTest, MessagesAndTheirRequiredFields) {
  const std::string g1 = F("Guid", kGuid1);
  const std::string long_url(600, 'u');
  const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"<cmd id=\"8800\"><Result val=\"0\"/><UserID val=\"7\"/><Right val=\"1\"/><EnableSaveFile val=\"-1\"/></cmd>",
       {"login 7 0 1 -1"}},
      {"<cmd id=\"8800\"/>", {"login 0 65535 0 0"}},
      {"<cmd id=\"8802\">" + g1 + F("CheckCode", "-5") + F("SrvAppID", "36") + F("SrvAddrLink", "TCP:x;") + "</cmd>",
       {"send " + std::string(kGuid1) + " 65535 4294967291 36 TCP:x;"}},
      {"<cmd id=\"8802\">" + F("Result", "0") + "</cmd>", {}},
      {"<cmd id=\"8802\">" + F("Guid", "not-a-guid") + F("Result", "0") + "</cmd>", {}},
      {"<cmd id=\"8813\">" + g1 + F("Result", "0") + F("CheckCode", "9") + "</cmd>", {"recv 0 9"}},
      {"<cmd id=\"8804\"><File>" + g1 + F("FileDisplayName", "one") + F("FileSize", "-1294967296") +
           "</File><File>" + F("FileDisplayName", "no guid") + "</File><File>" + F("Guid", kGuid2) +
           F("FileDisplayName", "three") + "</File></cmd>",
       {"file " + std::string(kGuid1) + " one 3000000000", "file " + std::string(kGuid2) + " three 0"}},
      {"<cmd id=\"8808\"><FileDir>" + g1 + "</FileDir><FileDir>" + F("Guid", kGuid2) + "</FileDir></cmd>",
       {"dir " + std::string(kGuid1), "dir " + std::string(kGuid2)}},
      {"<cmd id=\"8806\">" + g1 + "</cmd>", {"del " + std::string(kGuid1)}},
      {"<cmd id=\"8810\"/>", {}},
      {"<cmd id=\"8811\">" + g1 + F("Result", "0") + "</cmd>", {"rename [] 0"}},
      {"<cmd id=\"8812\">" + g1 + F("Result", "0") + "</cmd>", {}},
      {"<cmd id=\"8812\">" + g1 + F("ParentGuid", kGuid2) + "</cmd>", {"move " + std::string(kGuid2) + " 65535"}},
      {"<cmd id=\"8815\">" + g1 + "</cmd>", {}},
      {"<cmd id=\"8815\">" + g1 + F("ConvertStatus", "2") + "</cmd>", {"convert 2 [] 0"}},
      {"<cmd id=\"8815\">" + g1 + F("ConvertStatus", "1") + F("FileUrl", long_url) + F("FileSize", "10") + "</cmd>",
       {"convert 1 [] 10"}},
      {"<cmd id=\"8814\">" + g1 + "</cmd>", {}},
      {"<cmd id=\"8816\">" + g1 + "</cmd>", {}},
      {"<cmd id=\"8801\"/>", {}},
      {"<notcmd id=\"8800\"/>", {}},
      {"<cmd/>", {}},
  };
  for (const auto& [xml, expected] : table) {
    SCOPED_TRACE(xml.substr(0, 120));
    bool answer = false;
    EXPECT_EQ(Parse(xml, &answer), expected);
    EXPECT_EQ(answer, !expected.empty());
  }
}

TEST(FileMgrMsgProcessorTest, EntryFieldsRoundTripWithSignedSizesAndLongTexts) {
  WFILELISTITEM item;
  std::memset(&item, 0, sizeof item);
  WBASELIB::CoCreateGuid(&item.guidItem);
  WBASELIB::CoCreateGuid(&item.guidParent);
  std::wcscpy(item.szDisplayName, L"Plan \u00e9t\u00e9");
  std::wcscpy(item.szFileExName, L"PDF");
  item.dwFileSize = 3000000000u;
  item.dwCheckCode = 0xFFFFFFFFu;
  item.wFileWidth = 65535;
  std::strcpy(item.szServerAddrLink, "TCP:127.0.0.1:1;");
  TiXmlElement cmd("cmd");
  CFileMgrMsgProcessor::AddEntryFields(&cmd, item);
  EXPECT_STREQ(cmd.FirstChildElement("FileSize")->Attribute("val"), "-1294967296");
  WFILELISTITEM back;
  ASSERT_TRUE(CFileMgrMsgProcessor::ReadEntry(&cmd, &back));
  EXPECT_EQ(std::memcmp(&back, &item, sizeof item), 0);
  // Names longer than their fields are cut to what the field holds, never
  // dropped (an empty name made an empty row), whole characters only.
  TiXmlElement overlong("File");
  WXmlParser_AddFieldValue(&overlong, "Guid", item.guidItem);
  WXmlParser_AddFieldValue(&overlong, "FileDisplayName", std::string(2000, 'x').c_str());
  std::string accented;
  for (int i = 0; i < 4000; ++i) accented += "\xC3\xA9";  // U+00E9, two bytes each
  WXmlParser_AddFieldValue(&overlong, "FileName", accented.c_str());
  WXmlParser_AddFieldValue(&overlong, "ServerAddrLink", std::string(700, 'l').c_str());
  ASSERT_TRUE(CFileMgrMsgProcessor::ReadEntry(&overlong, &back));
  EXPECT_EQ(std::wstring(back.szDisplayName), std::wstring(WFILE_NAME_CHARS - 1, L'x'));
  EXPECT_EQ(std::wstring(back.szFileName), std::wstring(WFILE_NAME_CHARS - 1, L'\u00e9'));
  EXPECT_EQ(std::strlen(back.szServerAddrLink), 511u);
}

// A rename the room reports carries the name as given, as far as a file's
// name field reaches: 4,000 characters are cut there, not emptied.
TEST(FileMgrMsgProcessorTest, ARenamedFileKeepsItsNameHoweverLong) {
  const std::string g1 = F("Guid", kGuid1);
  const std::vector<std::pair<std::string, std::string>> table = {
      {"a name", "rename [Slides 2] 0"},
      {std::string(WFILE_NAME_CHARS - 1, 'n'), "rename [" + std::string(WFILE_NAME_CHARS - 1, 'n') + "] 0"},
      {std::string(4000, 'W'), "rename [" + std::string(WFILE_NAME_CHARS - 1, 'W') + "] 0"},
  };
  for (const auto& [name, expected] : table) {
    SCOPED_TRACE(name.size());
    const std::string sent = name == "a name" ? "Slides 2" : name;
    EXPECT_EQ(Parse("<cmd id=\"8811\">" + g1 + F("FileDisplayName", sent) + F("Result", "0") + "</cmd>"),
              std::vector<std::string>{expected});
  }
}

TEST(FileMgrMsgProcessorTest, ServerResultsMapToLocalErrors) {
  const std::pair<uint16_t, uint32_t> table[] = {{0, 0},     {4099, 9},  {8197, 9},  {4101, 11}, {4103, 8},
                                                 {8193, 13}, {8198, 7},  {8449, 10}, {8450, 10}, {8477, 10},
                                                 {8460, 10}, {5000, 1},  {8453, 1},  {65535, 1}};
  for (const auto& [result, code] : table) EXPECT_EQ(ProtocolErrorToLocalError(result), code) << result;
}

TEST(FileMgrMsgProcessorTest, PictureSizeOfJpegFilesOnly) {
  char name[] = "/tmp/zorvex_jpegXXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  // SOI, an APP0 segment, then a baseline frame header of 640 x 480.
  const unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x11,
                                0x08, 0x01, 0xE0, 0x02, 0x80, 0x03, 0x01, 0x22, 0x00};
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), sizeof jpeg);
  uint16_t width = 1, height = 1;
  GetPictureSize(name, &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  GetPictureSize(name, &width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  std::remove(name);
}

TEST(FileMgrMsgProcessorTest, FuzzEntryRunsOverACorpus) {
  std::vector<std::vector<uint8_t>> corpus;
  const std::string g = F("Guid", kGuid1);
  for (const std::string& xml :
       {"<cmd id=\"8804\"><File>" + g + F("FileDisplayName", std::string(3000, 'a')) + "</File></cmd>",
        "<cmd id=\"8815\">" + g + F("ConvertStatus", "2") + F("FileExName", std::string(40, 'e')) + "</cmd>",
        "<cmd id=\"8811\">" + g + F("FileDisplayName", "\xff\xfe") + "</cmd>", std::string("<cmd id=\"8800\"")}) {
    corpus.push_back(Frame(xml));
  }
  std::mt19937 random(9);
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> bytes(random() % 300);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    if (!bytes.empty()) bytes[0] = static_cast<uint8_t>(random() % 3);
    corpus.push_back(bytes);
  }
  for (const auto& input : corpus) filemanagerfuzz::FuzzFileListFrame(input.data(), input.size());
}

}  // namespace
