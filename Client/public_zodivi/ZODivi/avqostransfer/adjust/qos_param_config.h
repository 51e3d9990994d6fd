// The QoS parameters that one session learns for the next: per media type
// the lost duration (how long a loss burst lasts, in ms) and the repair
// ratio (repair frames per source frame).
//
// One process-wide copy lives here. The QoS manager loads "QosCfg.xml" from
// the data folder when the layer starts and saves it when the layer ends;
// every sending client reads its media type's values when it starts and
// writes back what it learned when it is destroyed, which saves the file.
//
//   <?xml version="1.0" encoding="UTF-8" ?>
//   <root><ALostDuration>80</ALostDuration><VLostDuration>80</VLostDuration>
//         <ARScale>0.750</ARScale><VRScale>0.250</VRScale></root>
//
// Values are taken as they are on loading (the users clamp them); values
// outside their sane ranges are put back to the defaults before saving. A
// missing, oversized or malformed file leaves the defaults, with a line.
//
// Thread safety: every function from any thread; one lock guards the copy
// and the file.
#pragma once

#include <string>

namespace avqos_transfer {

struct QosClientSParam {
  int ALostDuration = 80;
  double ARScale = 0.75;
  int VLostDuration = 80;
  double VRScale = 0.25;
};

class CParamConfig {
 public:
  static constexpr const char* kFileName = "QosCfg.xml";
  // Largest file read; the real one is a few hundred bytes.
  static constexpr size_t kMaxFileBytes = 16384;

  // Defaults, then what the file holds. True when the file was read.
  static bool LoadParam();
  // Repairs out-of-range values and writes the file atomically. True when
  // it was written.
  static bool SaveParam();
  static void ReadQosClientSParam(QosClientSParam* out);
  // Stores `param` and saves the file.
  static bool WriteQosClientSParam(const QosClientSParam& param);
  // Stores `param` without saving (a simulation's fresh start).
  static void SetQosClientSParam(const QosClientSParam& param);

  // Reads the parameters a file's text holds over `param` (what is missing
  // keeps its value). False, with a reason, for text that is not such a
  // file; `param` is then unchanged.
  static bool ParseParamText(const std::string& text, QosClientSParam* param, std::string* reason);

  // The file's path: the data folder and kFileName.
  static std::string FilePath();
};

}  // namespace avqos_transfer
