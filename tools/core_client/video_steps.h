// The driver's camera video: a picture log that tells which pictures of the
// synthetic camera a client sent or showed (the camera draws each picture's
// number into its top-left corner in 16 black or white squares), with the
// luma PSNR of each shown picture against the camera's own drawing of the
// same number, so a test can say whether the other side saw the frames and
// saw them right.
//
// Threads: pictures arrive on the renders' and capture's threads; the log
// guards its file and counts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/codec_video_decoder.h"
#include "Client/public_zodivi/include/zodivi/iav_enc_source.h"
#include "Client/public_zodivi/include/zodivi/ivideo_device.h"
#include "Client/public_zodivi/include/zodivi/video_param.h"

namespace coreclient {

struct View;

// The device's index of the camera named "synthetic" (the program's own) or
// by its device path; -1 when the device does not list it.
int FindCamera(IVideoDevice* device, const std::string& name);
// Capture and encoding at this size and rate, with a bit rate that keeps
// the synthetic camera's pictures clean.
void SetCameraParam(Video_Param* param, int index, int width, int height, int fps);

// The picture number the synthetic camera drew into a picture, or -1 when
// the squares do not read cleanly. I420 and 32-bit BGRA (either row order).
int64_t ReadPictureNumber(const tagBITMAPINFOHEADER& format, const uint8_t* picture, uint32_t length);

// Luma PSNR (dB) of a picture against the synthetic camera's picture
// `number` drawn at the same size; 99 for identical, -1 for a format it
// cannot read.
double SyntheticPsnr(const tagBITMAPINFOHEADER& format, const uint8_t* picture, uint32_t length, uint64_t number);

class PictureLog {
 public:
  // Lines "KIND NUMBER MS PSNR WxH" go to `path` (none when empty); with
  // `compare` each picture's PSNR is measured, else it is written as 0.
  PictureLog(const std::string& path, const char* kind, bool compare);
  ~PictureLog();
  PictureLog(const PictureLog&) = delete;
  PictureLog& operator=(const PictureLog&) = delete;

  // A render's or the capture's picture callback; `user` is the log.
  static int32_t OnPicture(void* user, tagBITMAPINFOHEADER* format, uint8_t* picture, uint32_t length);
  void Add(const tagBITMAPINFOHEADER& format, const uint8_t* picture, uint32_t length);
  // A picture as the memory target keeps it: bytes A, R, G, B, top row first.
  void AddArgb(const uint8_t* argb, int width, int height);
  int Count();

 private:
  void Record(const View& v);

  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::string kind_;
  bool compare_ = false;
  int count_ = 0;
};

// A data sink beside the media transport's on the camera's encoded stream:
// decodes each frame the encoder handed out and logs its picture, so the
// log holds exactly the pictures that were sent.
class SentFrames : public IVideoDataSink {
 public:
  explicit SentFrames(PictureLog* log) : log_(log), decoder_(0, nullptr) {}
  int OnVideoData(uint64_t user, const uint8_t* data, uint32_t length, int8_t key_frame) override;

 private:
  PictureLog* log_;
  // Frames come from the encoder thread only.
  wvideo::CodecVideoDecoder decoder_;
};

}  // namespace coreclient
