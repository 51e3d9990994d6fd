// The sharing host's one RFB client connection, whose client is every
// viewer behind the sharing server. It accepts at once, lets the host
// decide the encodings (CopyRect, cursor and desktop-size only when the
// config offers them, then always the H.264 video encoding), announces the
// server's pixel format when the viewer asked for another, and writes each
// update as one coded frame of the share region: from the grabbed desktop,
// or in share mode 4 from the caller's H.264 frames.
//
// Updates are written when requested, by the viewer or by the host's own
// pacing (framebufferUpdateRequest); a non-incremental request makes the
// next desktop frame a key frame. A desktop update with nothing changed and
// no forced frame writes nothing and the request stays pending.
//
// Thread safety: none; the host thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "rfb/VNCServerST.h"

namespace vnchost {

class CVNCHostSocket;
class CVNCHostMsgWriter;
class H264BufferPool;

class CVNCHostConnection : public rfb::VNCSConnectionST {
 public:
  // `frames` is the share-mode-4 frame pool (borrowed, may be null).
  CVNCHostConnection(rfb::VNCServerST* server, CVNCHostSocket* socket, H264BufferPool* frames);
  ~CVNCHostConnection() override;

  int SetConfig(VNCHostConfig* config);
  // Handles every complete client message of the bytes received so far; a
  // message cut at the end of the bytes waits for the next chunk.
  void ProcessInput(const uint8_t* data, uint32_t length);
  // The region an update may cover: the requested region within the share.
  rfb::Region GetShareRgn() const;

  void framebufferUpdateRequest(const rfb::Rect& r, bool incremental) override;
  void clientInit(bool shared) override;
  void setEncodings(int count, const rdr::U32* encodings) override;
  void setPixelFormat(const rfb::PixelFormat& pf) override;
  void queryConnection(const char* user) override;

  const VNCHostConfig& config() const { return config_; }
  bool lastRequestIncremental() const { return incremental_ != 0; }
  uint32_t framesWritten() const { return frames_written_; }

 protected:
  rfb::SMsgWriter* createWriter(rfb::ConnParams* params, rdr::OutStream* os) override;
  void writeFramebufferUpdate() override;

 private:
  // Makes the connection follow `config` (which may be the connection's
  // own copy); clears bUseCopyRect in it outside mode 0.
  void ApplyConfig(VNCHostConfig* config);
  CVNCHostMsgWriter* HostWriter();
  void WriteDesktopFrameBuffer();
  void WriteRawH264Buffer();

  CVNCHostSocket* socket_;
  H264BufferPool* frames_;
  VNCHostConfig config_{};
  bool config_applied_ = false;
  bool applying_ = false;
  uint8_t incremental_ = 1;
  rfb::Region last_share_;
  std::vector<uint8_t> raw_frame_;
  uint32_t frames_written_ = 0;
};

}  // namespace vnchost
