// The user interface's copy of one remote document conversion report: the
// job's GUID (as GUID text), its state and progress figures and where the
// converted file can be fetched. A plain value; the conversion sink fills it
// from the core's FileConvertInfo record on the conversion's thread and
// hands it to the main thread.
#pragma once

#include <cstdint>
#include <string>

namespace zvmodels {

struct FileConvertInfoObj {
  std::string guid;
  uint32_t state = 0;  // 0 waiting, 1 converting, 2 done, 4 and 5 failed
  uint32_t remainTime = 0;
  uint32_t fileSize = 0;
  uint32_t subFileCount = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string fileExtension;
  uint32_t checkCode = 0;
  uint32_t queueFiles = 0;
  std::string fileUrl;
  uint32_t fileServerAppid = 0;
  std::string serverAddr;
};

}  // namespace zvmodels
