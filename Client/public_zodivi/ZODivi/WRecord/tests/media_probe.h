// What the tests read recordings with: FFmpeg's reader (libavformat and
// libavcodec, independent of the recorder's own code) for the tracks, the
// packet times and the decoded pictures, ffprobe for the container's name,
// and the file's top-level atoms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace record_test {

// Output of ffprobe with `args` on `path` (stderr dropped).
std::string Ffprobe(const std::string& args, const std::string& path);

struct StreamInfo {
  std::string codec_type;  // "audio" / "video"
  std::string codec_name;
  int frames = 0;          // decoded, every one
  double duration = 0;     // seconds
};
std::vector<StreamInfo> ProbeStreams(const std::string& path);

// Presentation times of each stream's packets in file order, in seconds.
std::vector<std::vector<double>> PacketTimes(const std::string& path);

// The four-character types of the top-level atoms, in file order.
std::vector<std::string> TopLevelAtoms(const std::string& path);

struct Picture {
  int width = 0;
  int height = 0;
  double seconds = 0;
  std::vector<uint8_t> rgb;  // packed RGB24
};
std::vector<Picture> DecodePictures(const std::string& path);

// Peak signal-to-noise ratio of two RGB24 pictures of the same size, dB.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// A temporary folder removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace record_test
