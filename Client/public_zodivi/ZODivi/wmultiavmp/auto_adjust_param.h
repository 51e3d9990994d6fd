// The thresholds by which the automatic audio and video parameter
// adjustment judges the network good or bad, and the switches that turn
// the adjustment on, one set per media type, process-wide.
//
// The defaults are built in; the optional "qos.data" in the data folder
// overrides any of them:
//   <root>
//     <audio><autoadjust>1</autoadjust>
//       <goodcond><fecplr>0</fecplr><plr>10</plr>...<upscale>1.0</upscale></goodcond>
//       <badcond><bovr>25</bovr><badcount>2</badcount><downscale>1.0</downscale></badcond>
//     </audio>
//     <video>...</video>
//   </root>
// A missing element keeps its value; an integer that is not a number reads
// as 0. A missing, unreadable, oversized or malformed file changes nothing,
// with a line saying so. The file is never written.
//
// The media transport module calls InitParam and then LoadParam the first
// time its component is created; the media sender sends the good-condition
// values to the server, and the parameter adjusters compare states with
// them.
//
// Threads: InitParam and LoadParam on the module's thread before the
// values are read elsewhere; readers afterwards from any thread.
#pragma once

#include <string>

namespace wmultiavmp {

struct AVGoodCond {
  int fecplr;
  int plr;
  int bovr;
  int bfecplr;
  int bplr;
  int goodcount;
  int cpu;
  double upscale;
};

struct AVBadCond {
  int bovr;
  int badcount;
  double downscale;
};

class CAVAutoAdjustParam {
 public:
  static constexpr const char* kFileName = "qos.data";
  static constexpr size_t kMaxFileBytes = 16384;

  // Sets the defaults once per process.
  static void InitParam();
  // Reads "qos.data" from the data folder over the current values. True
  // when the file was read.
  static bool LoadParam();
  // Puts the defaults back (for tests: InitParam acts once per process).
  static void ResetToDefaults();

  static std::string FilePath();

  static bool m_bInitialized;
  static int m_nAudioAutoAdjust;
  static int m_nVideoAutoAdjust;
  static AVGoodCond m_AudioGoodCond;
  static AVGoodCond m_VideoGoodCond;
  static AVBadCond m_AudioBadCond;
  static AVBadCond m_VideoBadCond;
};

}  // namespace wmultiavmp
