// FileManagerAdaptor: the room's file component as the documents view
// reaches it: folders, deleting, renaming and moving entries, uploads and
// downloads, and the queries about running transfers. Each transfer's
// notifications go to the receiver given when that transfer started, as
// values, on the main thread.
//
//   FileManagerAdaptor files(FileManagerAdaptor::ContainerFiles(data), loop.GetHandle());
//   files.DeleteFile(item.guidFile);
//   files.StartRecvFile(guid, code, app, addr, folder, name, 0, owner,
//                       [](const FileNotifyValues& v) { ... v[1] is the event ... });
//
// The component is looked up afresh for every call, so once the meeting
// has released it every call is refused (logged; 0 for ids and counts,
// kNoFileManager for result codes) instead of reaching a freed component.
// A transfer reports with a token, never the adaptor's address
// (link_table.h); the component's thread posts and returns at once, and a
// report whose receiver or adaptor is gone is dropped.
//
// Ownership: borrows the component; owns its transfers' registrations.
// The receiver is held weakly. Threads: main thread only (debug builds
// check it), except FileManagerNotifyCallBack (the component's threads).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "clientcommon/meetingcore/bus/thread_checker.h"
#include "platform/main_run_loop.h"

class CConfDataContainer;

namespace zvadaptors {

// The argument of StartSendFile2: one entry of the room's file list.
struct WFILELISTITEMObj {
  std::string guidFile;
  std::string guidParent;
  std::string fileDisplayName;
  std::string fileName;
  std::string fileExName;
  int64_t fileSize = 0;
  int64_t checkCode = 0;
  int64_t creatorID = 0;
  int32_t fileType = 0;
  int32_t fileWidth = 0;
  int32_t fileHeight = 0;
  int32_t subFileCount = 0;
  std::string fileUrl;
  int32_t fileServerAppID = 0;
  std::string fileServerAddrLink;
};

// One sub-file of a transfer, as GetSubFileInfo reads it back.
struct SubFileItemObj {
  std::string wszFilePath;
  uint64_t dwFileSize = 0;
  uint64_t dwTransferedSize = 0;
  bool bMainFile = false;
};

// One transfer notification: 200, the event (4097 to 4101), the event's
// parameter over the transfer's file id (high and low 16 bits), 0.
using FileNotifyValues = std::array<uint64_t, 4>;
using FileNotifyAction = std::function<void(const FileNotifyValues&)>;

// Fills `record` (zeroed first) from `obj`: GUIDs read as GUID text, texts
// cut to their fields on a character boundary, numbers cut to the fields'
// widths. False, and a line logged, for a null argument or a GUID text
// that does not read.
bool fileListItemRecordFromObj(const WFILELISTITEMObj* obj, WFILELISTITEM* record);

class FileManagerAdaptor {
 public:
  using Provider = std::function<IFileManager*()>;

  static constexpr uint32_t kFileNotifyMsg = 200;
  // The result of a call made while the room has no file component, or
  // with an argument that cannot be passed on (a GUID text that does not
  // read, a text that is not UTF-8).
  static constexpr int32_t kNoFileManager = static_cast<int32_t>(0x8000FFFFu);
  static constexpr int32_t kBadArgument = static_cast<int32_t>(0x80070057u);

  // `files` answers the room's file component on each call (null: none).
  FileManagerAdaptor(Provider files, platform::MainRunLoop::Handle main);
  ~FileManagerAdaptor();
  FileManagerAdaptor(const FileManagerAdaptor&) = delete;
  FileManagerAdaptor& operator=(const FileManagerAdaptor&) = delete;

  // The meeting data container's file component (borrowed container).
  static Provider ContainerFiles(CConfDataContainer* data);

  int32_t AddDir(const std::string& guid, const std::string& guidParent, const std::string& displayName);
  int32_t DeleteDir(const std::string& guid);
  int32_t DeleteFile(const std::string& guid);
  // Refused with kBadArgument (nothing is sent) when the name is not one
  // the room's file list can hold (see IsListableName).
  int32_t Rename(const std::string& guid, const std::string& displayName);
  // A display name the file list holds as it was typed: UTF-8, not empty,
  // at most WFILE_NAME_CHARS - 1 characters, no "/" (a name is never a
  // path, "../../x" included) and no control characters (a zero would cut
  // it short). The loopback service refuses the same names (one rule,
  // meetingcore::IsListableFileName).
  static bool IsListableName(const std::string& displayName);
  int32_t MoveFile(const std::string& guid, const std::string& guidParent);
  // The start operations answer the transfer id (0: not started). The
  // transfer's notifications run `action` on the main thread while
  // `delegate` lives. An empty main file name means none (a plain file).
  uint32_t StartSendFile(const std::string& guid, const std::string& filePath, const std::string& mainFileName,
                         std::weak_ptr<void> delegate, FileNotifyAction action);
  uint32_t StartSendFile2(const WFILELISTITEMObj* item, const std::string& filePath,
                          const std::string& mainFileName, std::weak_ptr<void> delegate, FileNotifyAction action);
  uint32_t StartRecvFile(const std::string& guid, uint64_t checkCode, uint32_t applicationID,
                         const std::string& serverAddrLink, const std::string& filePath, const std::string* fileName,
                         uint8_t append, std::weak_ptr<void> delegate, FileNotifyAction action);
  // At most 256 bytes of address text (`size` bounds it further).
  int32_t GetFileSrvInfo(uint32_t fileID, uint64_t* checkCode, uint32_t* applicationID, std::string* serverAddrLink,
                         uint32_t size);
  uint32_t GetSubFileCount(uint32_t fileID);
  // Passes the object's values in and copies the component's answer back.
  int32_t GetSubFileInfo(uint32_t fileID, uint32_t fileIndex, SubFileItemObj* subFile);
  int32_t TransferSubFile(uint32_t fileID, uint32_t fileIndex, uint32_t range, uint8_t limitRange);
  // Also ends the transfer's notifications.
  int32_t StopFile(uint32_t fileID);
  int32_t GetProgress(uint32_t fileID, uint64_t* totalBytes, uint64_t* transferedBytes);
  int32_t GetFileUrl(uint32_t fileID, std::string* fileUrl, uint32_t size);
  uint32_t GetErrorCode(uint32_t fileID);
  bool EnableSaveFileInServer();
  int32_t Refresh();

  // The file component's notify function (mode 5, message 200, the
  // transfer's token as user value). Any thread; 1 when posted.
  static int FileManagerNotifyCallBack(uint32_t msg, uint64_t event, int64_t param, uint32_t reserved,
                                       uint64_t token);

 private:
  IFileManager* Files(const char* operation);
  // Registers a receiver; fills `notify` with its token.
  uint64_t Register(std::weak_ptr<void> delegate, FileNotifyAction action, WBASE_NOTIFY* notify);
  uint32_t Started(uint64_t token, uint32_t fileID);

  Provider m_Files;
  platform::MainRunLoop::Handle m_Main;
  // Transfer id to its registration; tokens of refused starts are dropped.
  std::map<uint32_t, uint64_t> m_Transfers;
  meetingcore::ThreadChecker m_Thread;
};

}  // namespace zvadaptors
