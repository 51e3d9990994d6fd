/*
 * Forwards folder, file and transfer requests to the room's file component, turning UTF-8 and GUID
 * texts into the component's types and its answers back into the caller's. The component is looked
 * up afresh for each request, and a missing one is logged and refused. A transfer first puts a
 * link (loop, receiver, action) into a process-wide table, and the link's token travels through
 * the component as user data. The static callback finds the link by that token and posts the
 * values to the main thread, where the link is looked up once more. m_Transfers maps transfer ids
 * to tokens, so that stopping a transfer or destroying the adaptor ends its reports.
 */
#include "app/adaptors/files/file_manager_adaptor.h"

#include <cstring>
#include <utility>
#include <vector>

#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "app/adaptors/bridge/guid_argument.h"
#include "app/adaptors/bridge/link_table.h"
#include "app/models/models_log.h"
#include "app/models/text_conversions.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/container/text_bounds.h"

namespace zvadaptors {

using zvmodels::ModelsLog;

namespace {

// What a report needs to reach its receiver once only a token is known. The action is given the
// values but not the receiver; the weak reference serves only to tell whether the receiver still
// exists. Table and posted tasks share the link, so removing it from the table does not destroy it
// under a running task.
struct TransferLink {
  platform::MainRunLoop::Handle main;
  std::weak_ptr<void> delegate;
  FileNotifyAction action;
};

// Left to the end of the process: a transfer thread may still report while
// static objects are destroyed.
LinkTable<TransferLink>& TransferLinks() {
  static auto* table = new LinkTable<TransferLink>();
  return *table;
}

// Zero-terminated wide text of a UTF-8 argument; false (logged) when it
// is not UTF-8.
bool Wide(const std::string& text, std::wstring* wide, const char* operation) {
  bool ok = false;
  *wide = zvmodels::utf8ToWide(text, &ok);
  // The output is written even when the text is refused, so callers must return on false without
  // using it.
  if (!ok) ModelsLog("FileManagerAdaptor::%s: a text argument is not UTF-8, refused", operation);
  return ok;
}

template <size_t N>
void ToField(const std::string& text, wchar_t (&field)[N]) {
  // The field is taken as a reference to an array, so its size comes with its type; a plain
  // pointer would not compile here.
  zvmodels::stringToFixedWide(&text, field);
}

// A plain file has no main file: an empty name is passed as none.
const wchar_t* MainName(const std::wstring& name) { return name.empty() ? nullptr : name.c_str(); }

}  // namespace

// Answers false for a null argument or a GUID text that does not read. In the second case the
// record has already been zeroed and perhaps partly filled, so it must not be used.
bool fileListItemRecordFromObj(const WFILELISTITEMObj* obj, WFILELISTITEM* record) {
  if (obj == nullptr || record == nullptr) return false;
  // Zeroing first gives every part of the record that is not set below a defined value.
  std::memset(record, 0, sizeof(*record));
  if (!GuidFromArgument(obj->guidFile, &record->guidItem) || !GuidFromArgument(obj->guidParent, &record->guidParent))
    return false;
  ToField(obj->fileDisplayName, record->szDisplayName);
  ToField(obj->fileName, record->szFileName);
  ToField(obj->fileExName, record->szFileExName);
  ToField(obj->fileUrl, record->szFileUrl);
  zvmodels::stringToFixedUtf8(&obj->fileServerAddrLink, record->szServerAddrLink);
  // The record's numbers are narrower than what the object may hold, and the casts keep the low
  // bits: 32 for size, check code and creator, 16 for the others. A width of 1920 passes
  // unchanged, while 70000 would arrive as 4464.
  record->dwFileSize = static_cast<uint32_t>(obj->fileSize);
  record->dwCheckCode = static_cast<uint32_t>(obj->checkCode);
  record->dwCreatorID = static_cast<uint32_t>(obj->creatorID);
  record->wFileType = static_cast<uint16_t>(obj->fileType);
  record->wFileWidth = static_cast<uint16_t>(obj->fileWidth);
  record->wFileHeight = static_cast<uint16_t>(obj->fileHeight);
  record->wSubFileCount = static_cast<uint16_t>(obj->subFileCount);
  record->wServerAppID = static_cast<uint16_t>(obj->fileServerAppID);
  return true;
}

FileManagerAdaptor::FileManagerAdaptor(Provider files, platform::MainRunLoop::Handle main)
    : m_Files(std::move(files)), m_Main(std::move(main)) {}

FileManagerAdaptor::~FileManagerAdaptor() {
  // Removing the links makes reports already posted, and any that come later, find nothing and end
  // there. The transfers themselves are not stopped here.
  for (const auto& [id, token] : m_Transfers) TransferLinks().Remove(token);
}

FileManagerAdaptor::Provider FileManagerAdaptor::ContainerFiles(CConfDataContainer* data) {
  // Captures the bare pointer, so the container must outlive every copy of this provider. A null
  // container behaves like a room without a file component.
  return [data]() -> IFileManager* { return data != nullptr ? data->GetFileManager() : nullptr; };
}

// The pointer is meant for the one operation that asked; since the provider is called each time, a
// component that the room replaces or drops is noticed at the next request.
IFileManager* FileManagerAdaptor::Files(const char* operation) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  IFileManager* files = m_Files ? m_Files() : nullptr;
  if (files == nullptr) ModelsLog("FileManagerAdaptor::%s: the room has no file component, refused", operation);
  return files;
}

int32_t FileManagerAdaptor::AddDir(const std::string& guid, const std::string& guidParent,
                                   const std::string& displayName) {
  IFileManager* files = Files("AddDir");
  if (files == nullptr) return kNoFileManager;
  _GUID id{}, parent{};
  std::wstring name;
  // The checks stop at the first failure, and nothing reaches the component unless all three texts
  // were read.
  if (!GuidFromArgument(guid, &id) || !GuidFromArgument(guidParent, &parent) || !Wide(displayName, &name, "AddDir"))
    return kBadArgument;
  return files->AddDir(&id, parent, name.c_str());
}

int32_t FileManagerAdaptor::DeleteDir(const std::string& guid) {
  IFileManager* files = Files("DeleteDir");
  if (files == nullptr) return kNoFileManager;
  _GUID id{};
  if (!GuidFromArgument(guid, &id)) return kBadArgument;
  return files->DeleteDir(&id);
}

int32_t FileManagerAdaptor::DeleteFile(const std::string& guid) {
  IFileManager* files = Files("DeleteFile");
  if (files == nullptr) return kNoFileManager;
  _GUID id{};
  if (!GuidFromArgument(guid, &id)) return kBadArgument;
  return files->DeleteFile(&id);
}

bool FileManagerAdaptor::IsListableName(const std::string& displayName) {
  return meetingcore::IsListableFileName(displayName);
}

int32_t FileManagerAdaptor::Rename(const std::string& guid, const std::string& displayName) {
  IFileManager* files = Files("Rename");
  if (files == nullptr) return kNoFileManager;
  _GUID id{};
  std::wstring name;
  // UTF-8 is checked before the length rule, so a malformed name is refused with its own log line.
  if (!GuidFromArgument(guid, &id) || !Wide(displayName, &name, "Rename")) return kBadArgument;
  // A name the list cannot hold would be cut, or stored empty, by the
  // server while the rename counted as done.
  if (!IsListableName(displayName)) {
    // Logs the length only, not the name.
    ModelsLog("FileManagerAdaptor::Rename: a name of %zu bytes the file list cannot hold, refused", displayName.size());
    return kBadArgument;
  }
  return files->Rename(&id, name.c_str());
}

int32_t FileManagerAdaptor::MoveFile(const std::string& guid, const std::string& guidParent) {
  IFileManager* files = Files("MoveFile");
  if (files == nullptr) return kNoFileManager;
  _GUID id{}, parent{};
  if (!GuidFromArgument(guid, &id) || !GuidFromArgument(guidParent, &parent)) return kBadArgument;
  return files->MoveFile(&id, &parent);
}

// Makes the link and fills in the notification the component will call back with. It has to run
// before the transfer starts, because a report may come from a transfer thread before the start
// call has returned an id. The caller must then pass the token to Started, which either files it
// under the id or removes it.
uint64_t FileManagerAdaptor::Register(std::weak_ptr<void> delegate, FileNotifyAction action, WBASE_NOTIFY* notify) {
  auto link = std::make_shared<TransferLink>();
  link->main = m_Main;
  link->delegate = std::move(delegate);
  link->action = std::move(action);
  const uint64_t token = TransferLinks().Add(std::move(link));
  std::memset(notify, 0, sizeof(*notify));
  notify->nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify->pCallback = &FileManagerAdaptor::FileManagerNotifyCallBack;
  notify->nMsgId = kFileNotifyMsg;
  // The token, not a pointer, is what the component keeps: a report that comes after the link was
  // removed looks up a missing entry instead of reaching into freed memory.
  notify->nUserData = token;
  return token;
}

// Second half of a start: ties the token to the id the component answered, and passes that answer
// on unchanged. An answer of 0, or one with the top bit set such as 0x80000001, counts as a failed
// start, and the link made by Register is taken out again.
uint32_t FileManagerAdaptor::Started(uint64_t token, uint32_t fileID) {
  // 0 and the component's error codes start nothing that could report.
  if (fileID == 0 || (fileID & 0x80000000u) != 0) {
    TransferLinks().Remove(token);
    return fileID;
  }
  // When the id is already present, emplace changes nothing and `it` points to the old entry. If
  // id 7 held token 12 and the new token is 15, link 12 is removed and 7 then maps to 15; without
  // the removal, link 12 would stay in the table with nothing left to find it by.
  auto [it, fresh] = m_Transfers.emplace(fileID, token);
  if (!fresh) {
    // The component reused the id of a transfer it forgot: the new one wins.
    TransferLinks().Remove(it->second);
    it->second = token;
  }
  return fileID;
}

uint32_t FileManagerAdaptor::StartSendFile(const std::string& guid, const std::string& filePath,
                                           const std::string& mainFileName, std::weak_ptr<void> delegate,
                                           FileNotifyAction action) {
  IFileManager* files = Files("StartSendFile");
  if (files == nullptr) return 0;
  _GUID id{};
  std::wstring path, main_name;
  // All arguments are checked before Register, so a refused request leaves no link behind.
  if (!GuidFromArgument(guid, &id) || !Wide(filePath, &path, "StartSendFile") ||
      !Wide(mainFileName, &main_name, "StartSendFile"))
    return 0;
  WBASE_NOTIFY notify;
  const uint64_t token = Register(std::move(delegate), std::move(action), &notify);
  return Started(token, files->StartSendFile(&id, path.c_str(), MainName(main_name), &notify));
}

uint32_t FileManagerAdaptor::StartSendFile2(const WFILELISTITEMObj* item, const std::string& filePath,
                                            const std::string& mainFileName, std::weak_ptr<void> delegate,
                                            FileNotifyAction action) {
  IFileManager* files = Files("StartSendFile2");
  if (files == nullptr) return 0;
  // The record is freed when this method returns, so it is lent to the component for the call
  // only. A null `item` is refused by the conversion below.
  auto record = std::make_unique<WFILELISTITEM>();
  std::wstring path, main_name;
  if (!fileListItemRecordFromObj(item, record.get()) || !Wide(filePath, &path, "StartSendFile2") ||
      !Wide(mainFileName, &main_name, "StartSendFile2"))
    return 0;
  WBASE_NOTIFY notify;
  const uint64_t token = Register(std::move(delegate), std::move(action), &notify);
  return Started(token, files->StartSendFile2(record.get(), path.c_str(), MainName(main_name), &notify));
}

uint32_t FileManagerAdaptor::StartRecvFile(const std::string& guid, uint64_t checkCode, uint32_t applicationID,
                                           const std::string& serverAddrLink, const std::string& filePath,
                                           const std::string* fileName, uint8_t append, std::weak_ptr<void> delegate,
                                           FileNotifyAction action) {
  IFileManager* files = Files("StartRecvFile");
  if (files == nullptr) return 0;
  _GUID id{};
  std::wstring folder, name;
  // The file name is optional: a null one skips the conversion and is passed on as null, while an
  // empty one is passed as an empty text. This differs from the main file name of a send, where
  // empty becomes null.
  if (!GuidFromArgument(guid, &id) || !Wide(filePath, &folder, "StartRecvFile") ||
      (fileName != nullptr && !Wide(*fileName, &name, "StartRecvFile")))
    return 0;
  WBASE_NOTIFY notify;
  const uint64_t token = Register(std::move(delegate), std::move(action), &notify);
  // The check code is passed as its low 32 bits and the application id as its low 16, so an id of
  // 65537 would arrive as 1.
  return Started(token, files->StartRecvFile(&id, static_cast<uint32_t>(checkCode), static_cast<uint16_t>(applicationID),
                                             serverAddrLink.c_str(), folder.c_str(),
                                             fileName != nullptr ? name.c_str() : nullptr,
                                             static_cast<int8_t>(append), &notify));
}

int32_t FileManagerAdaptor::GetFileSrvInfo(uint32_t fileID, uint64_t* checkCode, uint32_t* applicationID,
                                           std::string* serverAddrLink, uint32_t size) {
  IFileManager* files = Files("GetFileSrvInfo");
  if (files == nullptr) return kNoFileManager;
  if (checkCode == nullptr || applicationID == nullptr || serverAddrLink == nullptr) return kBadArgument;
  constexpr uint32_t kAddrBytes = 256;
  char addr[kAddrBytes] = {};
  // Both numbers go in as well as out: the component sees the caller's values, and whatever it
  // leaves untouched comes back narrowed to these widths. They are written back whatever the
  // result, so the caller must look at the result first.
  uint32_t code = static_cast<uint32_t>(*checkCode);
  uint16_t app = static_cast<uint16_t>(*applicationID);
  // The component is told the smaller of the caller's size and the local buffer's: 100 stays 100,
  // while 1000 becomes 256.
  const int32_t result = files->GetFileSrvInfo(fileID, &code, &app, addr, size < kAddrBytes ? size : kAddrBytes);
  *checkCode = code;
  *applicationID = app;
  serverAddrLink->clear();
  zvmodels::fixedUtf8ToMutableString(addr, serverAddrLink);
  return result;
}

uint32_t FileManagerAdaptor::GetSubFileCount(uint32_t fileID) {
  IFileManager* files = Files("GetSubFileCount");
  // 0 is also the answer when there is no component; only the log line tells the two apart.
  return files != nullptr ? files->GetSubFileCount(fileID) : 0;
}

int32_t FileManagerAdaptor::GetSubFileInfo(uint32_t fileID, uint32_t fileIndex, SubFileItemObj* subFile) {
  IFileManager* files = Files("GetSubFileInfo");
  if (files == nullptr) return kNoFileManager;
  if (subFile == nullptr) return kBadArgument;
  auto record = std::make_unique<WSUBFILEITEM>();
  std::memset(record.get(), 0, sizeof(WSUBFILEITEM));
  // The caller's values are copied into the record before the call, so the component receives them
  // as input and fields it does not set return as they were sent.
  zvmodels::stringToFixedWide(&subFile->wszFilePath, record->szFilePath);
  record->dwFileSize = static_cast<uint32_t>(subFile->dwFileSize);
  record->dwTransferSize = static_cast<uint32_t>(subFile->dwTransferedSize);
  record->bMainFile = subFile->bMainFile ? 1 : 0;
  const int32_t result = files->GetSubFileInfo(fileID, fileIndex, record.get());
  // On a negative result the caller's object keeps its old contents, unlike in GetFileSrvInfo and
  // GetProgress, which write back in every case.
  if (result < 0) return result;
  // The answer is the caller's: copy it out.
  subFile->wszFilePath.clear();
  zvmodels::fixedWideToMutableString(record->szFilePath, &subFile->wszFilePath);
  subFile->dwFileSize = record->dwFileSize;
  subFile->dwTransferedSize = record->dwTransferSize;
  subFile->bMainFile = record->bMainFile != 0;
  return result;
}

int32_t FileManagerAdaptor::TransferSubFile(uint32_t fileID, uint32_t fileIndex, uint32_t range, uint8_t limitRange) {
  IFileManager* files = Files("TransferSubFile");
  if (files == nullptr) return kNoFileManager;
  return files->TransferSubFile(fileID, fileIndex, range, static_cast<int8_t>(limitRange));
}

int32_t FileManagerAdaptor::StopFile(uint32_t fileID) {
  auto it = m_Transfers.find(fileID);
  // The link goes first, so reports end even if the component is missing or refuses the stop. An
  // id without an entry is still passed on to the component.
  if (it != m_Transfers.end()) {
    TransferLinks().Remove(it->second);
    m_Transfers.erase(it);
  }
  IFileManager* files = Files("StopFile");
  if (files == nullptr) return kNoFileManager;
  return files->StopFile(fileID);
}

int32_t FileManagerAdaptor::GetProgress(uint32_t fileID, uint64_t* totalBytes, uint64_t* transferedBytes) {
  IFileManager* files = Files("GetProgress");
  if (files == nullptr) return kNoFileManager;
  if (totalBytes == nullptr || transferedBytes == nullptr) return kBadArgument;
  // The component counts in 32 bits, so both counters pass through 32-bit copies and are widened
  // again afterwards, whatever the result.
  uint32_t total = static_cast<uint32_t>(*totalBytes);
  uint32_t done = static_cast<uint32_t>(*transferedBytes);
  const int32_t result = files->GetProgress(fileID, &total, &done);
  *totalBytes = total;
  *transferedBytes = done;
  return result;
}

int32_t FileManagerAdaptor::GetFileUrl(uint32_t fileID, std::string* fileUrl, uint32_t size) {
  IFileManager* files = Files("GetFileUrl");
  if (files == nullptr) return kNoFileManager;
  // `size` counts wide characters, not bytes. 0 is refused because there would be no buffer to
  // fill, and the upper bound limits what a caller can make this allocate; 65536 itself is
  // accepted.
  if (fileUrl == nullptr || size == 0 || size > 65536) return kBadArgument;
  std::vector<wchar_t> url(size, L'\0');
  const int32_t result = files->GetFileUrl(fileID, url.data(), size);
  fileUrl->clear();
  // The buffer's length is passed along, so reading does not rely on a terminator. As the buffer
  // starts zeroed, a component that writes nothing leaves an empty address.
  zvmodels::wideBufferToMutableString(url.data(), url.size(), fileUrl);
  return result;
}

uint32_t FileManagerAdaptor::GetErrorCode(uint32_t fileID) {
  IFileManager* files = Files("GetErrorCode");
  return files != nullptr ? files->GetErrorCode(fileID) : 0;
}

bool FileManagerAdaptor::EnableSaveFileInServer() {
  IFileManager* files = Files("EnableSaveFileInServer");
  // A missing component answers false, the same as a component that says no.
  return files != nullptr && files->EnableSaveFileInServer() != 0;
}

int32_t FileManagerAdaptor::Refresh() {
  IFileManager* files = Files("Refresh");
  if (files == nullptr) return kNoFileManager;
  return files->Refresh();
}

// Called by the component, possibly on a transfer thread and after the adaptor is gone, so it
// works from the token alone and touches no member. Answers 1 when the report was posted to the
// main thread, and 0 for another message, an unknown token or a failed post.
int FileManagerAdaptor::FileManagerNotifyCallBack(uint32_t msg, uint64_t event, int64_t param, uint32_t reserved,
                                                  uint64_t token) {
  if (msg != kFileNotifyMsg) return 0;
  std::shared_ptr<TransferLink> link = TransferLinks().Find(token);
  if (!link) return 0;
  // The cast keeps the bits of a negative parameter: -1 arrives as 18446744073709551615, and the
  // receiver has to cast it back.
  const FileNotifyValues values = {kFileNotifyMsg, event, static_cast<uint64_t>(param), reserved};
  const bool posted = link->main.Post([link, token, values] {
    // Dropped when the transfer was stopped or its adaptor destroyed after
    // the post, or when the receiver has gone.
    if (TransferLinks().Find(token) != link) return;
    // Holding the receiver for the rest of the task keeps it from being destroyed while the action
    // runs.
    std::shared_ptr<void> receiver = link->delegate.lock();
    if (receiver && link->action) link->action(values);
  });
  return posted ? 1 : 0;
}

}  // namespace zvadaptors
