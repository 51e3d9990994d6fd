#include "clientcommon/xmlmsgcodec/xml_msg_codec.h"

#include <tinyxml.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <new>
#include <string_view>

#include "baselib/wxml_parser.h"
#include "vezororod/framework/logger_entry.h"
#include "vezororod/framework/wlog_allocator.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace {
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);

// U+FFFD in UTF-8: what stands for bytes that are no character.
constexpr char kReplacement[] = "\xEF\xBF\xBD";
constexpr size_t kReplacementSize = sizeof kReplacement - 1;

// Reads one character at `p` (`left` > 0 bytes). Returns its length when the
// bytes there are a well-formed UTF-8 character other than NUL (strict:
// no overlong form, no surrogate, nothing past U+10FFFF); else 0, and
// `*bad` gets the length of the longest start of a character found there
// (at least 1), which one U+FFFD replaces. Those are Unicode's "maximal
// subparts": a broken sequence never swallows the '<' or quote after it.
size_t Utf8Char(const unsigned char* p, size_t left, size_t* bad) {
  const unsigned char c = p[0];
  *bad = 1;
  if (c == 0) return 0;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) low = 0xA0;   // overlong below U+0800
    if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) low = 0x90;   // overlong below U+10000
    if (c == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= left) return 0;
    const unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (p[i] < lo || p[i] > hi) return 0;
    *bad = i + 1;
  }
  return need;
}

bool NeedsRepair(const char* text, size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t at = 0, bad = 0;
  while (at < length) {
    if (p[at] != 0 && p[at] < 0x80) {  // the common case, without the call
      ++at;
      continue;
    }
    const size_t n = Utf8Char(p + at, length - at, &bad);
    if (n == 0) return true;
    at += n;
  }
  return false;
}

// Copies `text` into `out` with every NUL and every maximal ill-formed
// subpart replaced by U+FFFD; the number of replacements.
uint32_t RepairText(const char* text, size_t length, std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  out->clear();
  uint32_t replaced = 0;
  size_t at = 0, bad = 0;
  while (at < length) {
    const size_t n = Utf8Char(p + at, length - at, &bad);
    if (n > 0) {
      out->append(text + at, n);
      at += n;
    } else {
      out->append(kReplacement, kReplacementSize);
      at += bad;
      ++replaced;
    }
  }
  return replaced;
}

// A character reference can name NUL, a surrogate or a value past U+10FFFF,
// which the parser writes into the value as such: a NUL would end the value
// for every reader that takes it as C text. Every attribute value and text
// of the tree is repaired like the text itself. Iterative: no recursion on
// hostile nesting, nothing allocated for values that are sound.
uint32_t RepairValues(TiXmlNode* root, std::string* scratch) {
  uint32_t replaced = 0;
  auto repair = [&](const std::string& value, auto set) {
    if (!NeedsRepair(value.data(), value.size())) return;
    replaced += RepairText(value.data(), value.size(), scratch);
    set(*scratch);
  };
  TiXmlNode* node = root;
  while (node) {
    if (TiXmlElement* element = node->ToElement()) {
      for (TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        repair(a->ValueStr(), [a](const std::string& v) { a->SetValue(v); });
    } else if (TiXmlText* text = node->ToText()) {
      repair(text->ValueStr(), [text](const std::string& v) { text->SetValue(v); });
    }
    if (TiXmlNode* child = node->FirstChild()) {
      node = child;
      continue;
    }
    while (node != root && !node->NextSibling()) node = node->Parent();
    if (node == root) break;
    node = node->NextSibling();
  }
  return replaced;
}

}  // namespace

// Called under m_Lock, where every refusal is found.
#define CODEC_LOG(...)                                                  \
  do {                                                                  \
    if (IWLog* codec_log_ = LogLocked()) codec_log_->RealPrintA(__VA_ARGS__); \
  } while (0)

IWLog* XmlMsgCodec::LogLocked() const { return m_LogSource ? m_LogSource() : g_pFrameLog.load(); }

void XmlMsgCodec::SetLogSource(LogSource source) {
  WBASELIB::WAutoLock lock(&m_Lock);
  m_LogSource = source;
}

XmlMsgCodec::~XmlMsgCodec() { Release(); }

bool XmlMsgCodec::Init(ISessionManager2* manager, int mode) {
  if (!manager) return false;
  WBASELIB::WAutoLock lock(&m_Lock);
  m_pSessionManager = manager;
  m_strPrint.reserve(kFrameBufferSize);
  if (mode != 1) return true;
  if (!m_pSendBuffer) m_pSendBuffer.reset(new (std::nothrow) uint8_t[kFrameBufferSize]);
  if (!m_pRecvBuffer) m_pRecvBuffer.reset(new (std::nothrow) uint8_t[kFrameBufferSize]);
  // Every frame is written into its buffer before it is read: the
  // buffers need no clearing (pages nobody touches cost nothing).
  if (!m_pSendBuffer || !m_pRecvBuffer) return false;
  if (!MakeStreamsLocked()) return false;
  m_nCompress = 1;
  return true;
}

// The inflate state is small (zlib makes its window at the first compressed
// frame). The deflate state waits for the first text to compress: a quarter
// of a megabyte whose hash table is cleared when made, while every
// session's reader has a codec and most of them never compress (a reader
// never does). Without one (zlib out of memory) texts go plain.
bool XmlMsgCodec::MakeStreamsLocked() {
  if (!m_pInflate) {
    auto stream = std::make_unique<z_stream>();
    if (inflateInit(stream.get()) != Z_OK) return false;
    m_pInflate = std::move(stream);
  }
  return true;
}

void XmlMsgCodec::FreeStreamsLocked() {
  if (m_pDeflate) deflateEnd(m_pDeflate.get());
  if (m_pInflate) inflateEnd(m_pInflate.get());
  m_pDeflate.reset();
  m_pInflate.reset();
}

bool XmlMsgCodec::DeflateLocked(const char* text, uint32_t length, uint8_t* out, uint32_t capacity,
                                uint32_t* written) {
  if (!m_pDeflate) {
    auto made = std::make_unique<z_stream>();
    // The settings of zlib's compress(): the bytes on the wire stay the same.
    if (deflateInit(made.get(), Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    m_pDeflate = std::move(made);
  }
  z_stream* stream = m_pDeflate.get();
  if (!stream || deflateReset(stream) != Z_OK) return false;
  stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
  stream->avail_in = length;
  stream->next_out = out;
  stream->avail_out = capacity;
  // Anything but the end of the stream means the output did not fit.
  if (deflate(stream, Z_FINISH) != Z_STREAM_END) return false;
  *written = capacity - stream->avail_out;
  return true;
}

int XmlMsgCodec::InflateLocked(const uint8_t* body, uint32_t length, char* out, uint32_t capacity,
                               uint32_t* written) {
  z_stream* stream = m_pInflate.get();
  if (!stream) return Z_STREAM_ERROR;
  int rc = inflateReset(stream);
  if (rc != Z_OK) return rc;
  stream->next_in = const_cast<Bytef*>(body);
  stream->avail_in = length;
  stream->next_out = reinterpret_cast<Bytef*>(out);
  stream->avail_out = capacity;
  rc = inflate(stream, Z_FINISH);
  if (rc == Z_STREAM_END) {
    *written = capacity - stream->avail_out;
    return Z_OK;
  }
  // Z_OK or Z_BUF_ERROR here: the text is longer than `capacity`, or the
  // stream was cut short.
  return rc == Z_OK ? Z_BUF_ERROR : rc;
}

bool XmlMsgCodec::InitReceiveOnly() {
  WBASELIB::WAutoLock lock(&m_Lock);
  m_pSessionManager = nullptr;
  m_strPrint.reserve(kFrameBufferSize);
  if (!m_pSendBuffer) m_pSendBuffer.reset(new (std::nothrow) uint8_t[kFrameBufferSize]);
  if (!m_pRecvBuffer) m_pRecvBuffer.reset(new (std::nothrow) uint8_t[kFrameBufferSize]);
  m_nCompress = 1;
  return m_pSendBuffer && m_pRecvBuffer && MakeStreamsLocked();
}

void XmlMsgCodec::SetCompression(int mode) {
  WBASELIB::WAutoLock lock(&m_Lock);
  m_nCompress = mode == 1 ? 1 : 0;
}

void XmlMsgCodec::Release() {
  WBASELIB::WAutoLock lock(&m_Lock);
  m_pSendBuffer.reset();
  m_pRecvBuffer.reset();
  FreeStreamsLocked();
}

HRESULT XmlMsgCodec::SendXml(TiXmlElement* element, uint16_t sessionId) {
  WBASELIB::WAutoLock lock(&m_Lock);
  const uint8_t* frame = nullptr;
  uint32_t length = 0;
  if (!m_pSessionManager || !element || !PrintAndPackLocked(element, &frame, &length)) return kFail;
  if (length > kMaxSessionFrame) {
    CODEC_LOG("XmlMsgCodec::SendXml frame of %u bytes does not fit one session message.\n", length);
    return kFail;
  }
  return m_pSessionManager->Send(sessionId, frame, length);
}

bool XmlMsgCodec::PrintAndPack(const TiXmlNode* node, const uint8_t** frame, uint32_t* frameLength) {
  WBASELIB::WAutoLock lock(&m_Lock);
  return PrintAndPackLocked(node, frame, frameLength);
}

bool XmlMsgCodec::PrintAndPackLocked(const TiXmlNode* node, const uint8_t** frame, uint32_t* frameLength) {
  m_strPrint.clear();
  if (node) {
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    node->Accept(&printer);
    m_strPrint.append(printer.CStr(), printer.Size());
  }
  if (m_strPrint.size() > kMaxBody) {
    CODEC_LOG("XmlMsgCodec::PrintAndPack text of %zu bytes is too long.\n", m_strPrint.size());
    return false;
  }
  return PackFrameLocked(m_strPrint.data(), static_cast<uint32_t>(m_strPrint.size()), frame, frameLength);
}

bool XmlMsgCodec::PackFrame(const char* text, uint32_t length, const uint8_t** frame, uint32_t* frameLength) {
  WBASELIB::WAutoLock lock(&m_Lock);
  return PackFrameLocked(text, length, frame, frameLength);
}

bool XmlMsgCodec::PackFrameLocked(const char* text, uint32_t length, const uint8_t** frame, uint32_t* frameLength) {
  if (length > kMaxBody || !m_pSendBuffer || !frame || !frameLength || (length > 0 && !text)) return false;
  uint8_t* out = m_pSendBuffer.get();
  if (m_nCompress == 1 && length > kCompressAbove) {
    uint32_t packed = 0;
    if (DeflateLocked(text, length, out + 1, kMaxBody, &packed)) {
      out[0] = kFlagZlib;
      *frame = out;
      *frameLength = packed + 1;
      return true;
    }
  }
  // Short texts, and texts whose compressed form would not fit, go plain.
  out[0] = kFlagPlain;
  if (length > 0) std::memcpy(out + 1, text, length);
  *frame = out;
  *frameLength = length + 1;
  return true;
}

bool XmlMsgCodec::UnpackFrame(const uint8_t* frame, uint32_t length, const char** text, uint32_t* textLength) {
  WBASELIB::WAutoLock lock(&m_Lock);
  return UnpackFrameLocked(frame, length, text, textLength);
}

bool XmlMsgCodec::UnpackFrameLocked(const uint8_t* frame, uint32_t length, const char** text,
                                    uint32_t* textLength) {
  if (!frame || length <= 1 || !m_pRecvBuffer || !text || !textLength) return false;
  char* out = reinterpret_cast<char*>(m_pRecvBuffer.get());
  const uint32_t body = length - 1;
  if (frame[0] == kFlagPlain) {
    if (body > kMaxBody) {
      CODEC_LOG("XmlMsgCodec::UnpackFrame body of %u bytes is too long.\n", body);
      return false;
    }
    std::memcpy(out, frame + 1, body);
    out[body] = '\0';
    *text = out;
    *textLength = body;
    return true;
  }
  if (frame[0] == kFlagZlib) {
    // One byte stays for the terminator: a text that inflates to 65536
    // bytes or more does not fit and is refused.
    uint32_t inflated = 0;
    const int rc = InflateLocked(frame + 1, body, out, kMaxBody, &inflated);
    if (rc != Z_OK) {
      CODEC_LOG("XmlMsgCodec::UnpackFrame inflate failed (%d).\n", rc);
      return false;
    }
    out[inflated] = '\0';
    *text = out;
    *textLength = inflated;
    return true;
  }
  CODEC_LOG("XmlMsgCodec::UnpackFrame unknown flag %u.\n", frame[0]);
  return false;
}

bool XmlMsgCodec::ParseFrame(const uint8_t* frame, uint32_t length, TiXmlElement* element) {
  WBASELIB::WAutoLock lock(&m_Lock);
  const char* text = nullptr;
  uint32_t textLength = 0;
  if (!element || !UnpackFrameLocked(frame, length, &text, &textLength)) return false;
  // A peer's name or chat line with bytes that are no UTF-8 (or a NUL) must
  // not cost the whole command: a user list would lose everybody in it.
  // Such bytes become U+FFFD and the rest is read as sent.
  size_t parseLength = textLength;
  if (NeedsRepair(text, textLength)) {
    const uint32_t replaced = RepairText(text, textLength, &m_strRepair);
    CODEC_LOG("XmlMsgCodec::ParseFrame text of %u bytes: %u malformed sequences replaced.\n", textLength, replaced);
    text = m_strRepair.c_str();
    parseLength = m_strRepair.size();
  }
  if (parseLength == 0 || parseLength > static_cast<size_t>(INT32_MAX) ||
      WXmlParser_LoadCommand(element, text, static_cast<int>(parseLength)) == nullptr) {
    CODEC_LOG("XmlMsgCodec::ParseFrame text of %u bytes is not a command.\n", textLength);
    return false;
  }
  if (std::string_view(text, parseLength).find("&#") != std::string_view::npos) {
    if (const uint32_t replaced = RepairValues(element, &m_strRepair))
      CODEC_LOG("XmlMsgCodec::ParseFrame %u character references to no character replaced.\n", replaced);
  }
  return true;
}
