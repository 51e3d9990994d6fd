// H.264 through a movie file: pictures are written by a movie writer
// (libavformat's QuickTime muxer fed by the H.264 encoder) into a file in a
// private temporary folder, and the encoded NAL units are read back out of
// the growing file while the writer works. The first picture goes to a
// separate short file whose index gives the avcC record (SPS and PPS).
//
//   MyH264VideoEncoder encoder(&delegate);
//   encoder.inPicWidth = 640; encoder.inPicHeight = 480; ...
//   encoder.startEncoder();
//   encoder.encodePixelBuffer(i420);  // delegate gets Annex B access units
//   encoder.stopEncoder();
//
// Nothing in the client selects this path; it is kept working and tested
// like the other encoders.
//
// Thread safety: one thread drives an encoder; the delegate is called on
// that thread, from encodePixelBuffer and stopEncoder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/FileEncoder/h264_syntax.h"
#include "Client/public_zodivi/ZODivi/WVideo/FileEncoder/video_decoder_ex.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;

// Writes I420 pictures into one movie file.
class VideoEncoder {
 public:
  static std::unique_ptr<VideoEncoder> encoderForPath(const std::string& path, int height, int width,
                                                      int frame_rate, int keyframe_interval, int bitrate);
  ~VideoEncoder();
  // True when the picture (width × height I420, planes packed) was handed
  // to the file.
  bool encodePixerBufferFrame(const uint8_t* i420);
  // Writes the delayed pictures and the index; idempotent.
  void finish();
  const std::string& path() const { return _path; }

 private:
  VideoEncoder() = default;
  bool WritePackets();

  AVFormatContext* _writer = nullptr;
  AVCodecContext* _codec = nullptr;
  AVStream* _stream = nullptr;
  AVFrame* _frame = nullptr;
  AVPacket* _packet = nullptr;
  std::string _path;
  int64_t _frames = 0;
  bool _failed = false;
  bool _finished = false;
};

struct EncodedFrame {
  int32_t poc = 0;
  std::vector<std::vector<uint8_t>> frame;  // NAL units without prefixes
};

class AVEncoder {
 public:
  using OutputBlock = std::function<void(const std::vector<std::vector<uint8_t>>& nalus, bool key)>;
  using ParamsBlock = std::function<void(const std::vector<uint8_t>& avcc)>;

  // Null when the temporary folder or a writer cannot be made.
  static std::unique_ptr<AVEncoder> encoderForHeight(int height, int width, int frame_rate, int keyframe_interval,
                                                     int bitrate);
  ~AVEncoder();
  void encodeWithBlock(OutputBlock output, ParamsBlock params);
  bool encodePixerBufferFrame(const uint8_t* i420);
  std::vector<uint8_t> getConfigData() const { return _avcC; }
  void shutdown();

  // Above this many bytes the main file is swapped for the next one.
  void setSwapSize(int64_t bytes) { _swapSize = bytes; }
  const std::string& folder() const { return _folder; }

 private:
  AVEncoder() = default;
  std::string makeFilename(int index) const;
  bool onParamsCompletion();
  bool parseParams(const std::string& path);
  bool swapFiles();
  bool openForReading(const std::string& path);
  // Reads what the writer appended; with `final` up to the end of the
  // finished media data.
  void onFileUpdate(bool final);
  void readAndDeliver(int64_t end);
  void onNALU(const uint8_t* nal, int length);
  void onEncodedFrame();
  void processStoredFrames();
  void deliverFrame(std::vector<std::vector<uint8_t>> frame, bool key);

  std::unique_ptr<VideoEncoder> _headerWriter;
  std::unique_ptr<VideoEncoder> _writer;
  int _inputFile = -1;
  int _currentFile = 1;
  int _height = 0, _width = 0, _frame_rate = 0, _keyframe_interval = 0, _bitrate = 0;
  std::vector<uint8_t> _avcC;
  int _lengthSize = 4;
  POCState _pocState;
  int _prevPOC = 0;
  bool _foundMDAT = false;
  int64_t _posMDAT = 0;       // read position inside the file
  int64_t _endMDAT = -1;      // end of the media data once known
  bool _needParams = true;
  int _prev_nal_idc = 0;
  int _prev_nal_type = 0;
  std::vector<std::vector<uint8_t>> _pendingNALU;
  std::vector<EncodedFrame> _frames;
  OutputBlock _outputBlock;
  ParamsBlock _paramsBlock;
  std::string _folder;
  int64_t _swapSize = 52428800;
  bool _shutdown = false;
};

class MyH264VideoEncoder;

class H264VideoEncoderDelegate {
 public:
  virtual ~H264VideoEncoderDelegate() = default;
  // One Annex B access unit; key frames carry SPS and PPS in front.
  virtual void encoderOutput(MyH264VideoEncoder* encoder, const std::vector<uint8_t>& frame, bool isKeyFrame) = 0;
};

class MyH264VideoEncoder {
 public:
  explicit MyH264VideoEncoder(H264VideoEncoderDelegate* delegate) : _delegate(delegate) {}
  ~MyH264VideoEncoder() { stopEncoder(); }

  static bool softwareAvailable() { return false; }
  static bool deviceSupportsVideoEncoding() { return true; }
  static void maximumFrameSize(int* width, int* height) {
    *width = 1920;
    *height = 1080;
  }

  bool startEncoder();
  // An I420 picture of inPicWidth × inPicHeight.
  bool encodePixelBuffer(const uint8_t* i420);
  void stopEncoder();
  const std::vector<uint8_t>* wantSPSAndPPSData() const { return nullptr; }
  const std::vector<uint8_t>* wantSPSData() const { return nullptr; }
  const std::vector<uint8_t>* wantPPSData() const { return nullptr; }

  int frameRate = 15;
  int keyFrameInterval = 30;
  int profileLevel = 0;
  int inPicHeight = 0;
  int inPicWidth = 0;
  int bitRate = 500000;
  int inPixelBufferFormat = 0;

 private:
  void OnFrame(const std::vector<std::vector<uint8_t>>& nalus, bool key);

  H264VideoEncoderDelegate* _delegate;
  std::unique_ptr<AVEncoder> _encoder;
  std::vector<uint8_t> _configData;
  std::unique_ptr<avcCHeader> _avcHeader;
};

class VideoCodecFactory {
 public:
  static std::unique_ptr<VideoDecoderEx> CreateVideoDecoder(VideoDecoderExDelegate* delegate = nullptr) {
    return std::make_unique<VideoDecoderEx>(delegate);
  }
  static std::unique_ptr<MyH264VideoEncoder> CreateVideoEncoder(H264VideoEncoderDelegate* delegate) {
    return std::make_unique<MyH264VideoEncoder>(delegate);
  }
};
