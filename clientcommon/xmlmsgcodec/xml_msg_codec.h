// XmlMsgCodec: the frame of every XML command exchanged with the entrance,
// front and room servers and with the room's file server, and the path from
// a "cmd" element to a session and back. One wire format, shared by the
// conference core and the engines that speak XML commands, so it lives
// below both.
//
// A frame is one session message: a flag byte (0 plain text, 1 a zlib stream
// that inflates to the text) and the body, at most 65535 bytes. Texts over
// 256 bytes are compressed when that makes them fit. The text is the
// element printed without indentation or line breaks, UTF-8, without NUL.
//
//   XmlMsgCodec codec;
//   codec.Init(sessions, 1);
//   HRESULT hr = codec.SendXml(&cmd, session_id);    // 0, Send's error, or E_FAIL
//   TiXmlElement got("cmd");
//   if (codec.ParseFrame(data, length, &got)) ...     // refused frames are logged
//
// A received frame is refused (false, one log line) when it has no body, an
// unknown flag, a body or inflated text over 65535 bytes, a corrupt zlib
// stream, or text that is not one XML element named "cmd". A frame that one
// session message cannot carry is refused at send time with 0x80004005.
// Bytes of a received text that are not UTF-8, and NUL bytes, are read as
// U+FFFD (one per broken sequence), as are character references to NUL, to
// surrogates or past U+10FFFF in the parsed values; the rest of the command
// is read as sent (one log line says how many were replaced). Sound text is
// parsed as it is, without a copy.
//
// Ownership: the session manager is borrowed. The frame buffers are owned,
// allocated once by Init and reused; the compressor is made at first use.
//
// Log: the refusals go to the log the owner's log source returns at the
// time of the line (the conference core hands down its own), else to the
// framework's module log.
//
// Threads: any thread; one lock covers print, pack and send, and unpack and
// parse, because they share the buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <zlib.h>

#include "baselib/wbasetype.h"
#include "baselib/wlock.h"

class ISessionManager2;
class IWLog;
class TiXmlElement;
class TiXmlNode;

class XmlMsgCodec {
 public:
  static constexpr uint32_t kFrameBufferSize = 65536;
  static constexpr uint32_t kMaxBody = 65535;
  // Texts longer than this are compressed.
  static constexpr uint32_t kCompressAbove = 256;
  static constexpr uint8_t kFlagPlain = 0;
  static constexpr uint8_t kFlagZlib = 1;
  // The largest frame one session message carries (its packet holds at
  // most 65535 bytes, 7 of them its head).
  static constexpr uint32_t kMaxSessionFrame = 65535 - 7;

  // Returns the log to write to at this moment, or null for none.
  using LogSource = IWLog* (*)();

  XmlMsgCodec() = default;
  ~XmlMsgCodec();
  XmlMsgCodec(const XmlMsgCodec&) = delete;
  XmlMsgCodec& operator=(const XmlMsgCodec&) = delete;

  // False for a null manager. Mode 1 allocates the frame buffers and turns
  // compression on; other modes leave the codec without buffers (packing and
  // unpacking then fail).
  bool Init(ISessionManager2* manager, int mode);
  // Buffers for unpacking only (a reader that never sends); SendXml fails.
  bool InitReceiveOnly();
  void Release();
  // 1: texts over 256 bytes are compressed (the default after Init mode 1);
  // 0: every frame goes plain.
  void SetCompression(int mode);
  // Where the refusals are logged (see the log note above); null restores
  // the framework's module log.
  void SetLogSource(LogSource source);

  // Prints, packs and sends the element on the session: Send's result, or
  // 0x80004005 when the element could not be packed into one session
  // message (nothing is sent then).
  HRESULT SendXml(TiXmlElement* element, uint16_t sessionId);

  // The frame stays valid until the next pack.
  bool PrintAndPack(const TiXmlNode* node, const uint8_t** frame, uint32_t* frameLength);
  bool PackFrame(const char* text, uint32_t length, const uint8_t** frame, uint32_t* frameLength);

  bool ParseFrame(const uint8_t* frame, uint32_t length, TiXmlElement* element);
  // The text is NUL-terminated in the receive buffer and stays valid until
  // the next unpack.
  bool UnpackFrame(const uint8_t* frame, uint32_t length, const char** text, uint32_t* textLength);

 private:
  bool PrintAndPackLocked(const TiXmlNode* node, const uint8_t** frame, uint32_t* frameLength) REQUIRES(m_Lock);
  bool PackFrameLocked(const char* text, uint32_t length, const uint8_t** frame, uint32_t* frameLength)
      REQUIRES(m_Lock);
  bool UnpackFrameLocked(const uint8_t* frame, uint32_t length, const char** text, uint32_t* textLength)
      REQUIRES(m_Lock);

  // One deflate and one inflate state, each made once and reset per message:
  // a fresh zlib state per message costs more than compressing a small text.
  IWLog* LogLocked() const REQUIRES(m_Lock);

  bool MakeStreamsLocked() REQUIRES(m_Lock);
  void FreeStreamsLocked() REQUIRES(m_Lock);
  bool DeflateLocked(const char* text, uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* written)
      REQUIRES(m_Lock);
  int InflateLocked(const uint8_t* body, uint32_t length, char* out, uint32_t capacity, uint32_t* written)
      REQUIRES(m_Lock);

  ISessionManager2* m_pSessionManager = nullptr;
  WBASELIB::WLock m_Lock;
  std::string m_strPrint GUARDED_BY(m_Lock);
  // A received text with its malformed bytes replaced; kept for its capacity.
  std::string m_strRepair GUARDED_BY(m_Lock);
  std::unique_ptr<uint8_t[]> m_pSendBuffer GUARDED_BY(m_Lock);
  std::unique_ptr<uint8_t[]> m_pRecvBuffer GUARDED_BY(m_Lock);
  int m_nCompress GUARDED_BY(m_Lock) = 0;
  LogSource m_LogSource GUARDED_BY(m_Lock) = nullptr;
  std::unique_ptr<z_stream> m_pDeflate GUARDED_BY(m_Lock);
  std::unique_ptr<z_stream> m_pInflate GUARDED_BY(m_Lock);
};
