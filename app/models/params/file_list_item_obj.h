// One entry of the room's file list (a file or a folder) as the documents
// view shows it, mirroring the file component's WFILELISTITEM. GUIDs are
// held as GUID text (guid_text.h). Filled by fileListItemToObj and turned
// back into a record by fileListItemFromObj (file_vote_conversions.h).
// Plain value; threads: whoever holds one.
#pragma once

#include <cstdint>
#include <string>

namespace zvmodels {

struct FileListItemObj {
  std::string guidFile;
  std::string guidParent;
  std::string strFileDisplayName;
  std::string strFileName;
  std::string strFileExName;
  uint64_t dwFileSize = 0;
  uint64_t dwCheckCode = 0;
  uint64_t dwCreatorID = 0;
  uint16_t wFileType = 0;  // 0 folder, 2 file
  uint16_t wFileWidth = 0;
  uint16_t wFileHeight = 0;
  uint16_t wSubFileCount = 0;
  std::string strFileUrl;
  uint16_t wFileServerAppID = 0;
  std::string strFileServerAddrLink;

  bool operator==(const FileListItemObj&) const = default;
};

}  // namespace zvmodels
