/*
 * Builds and reads the length-prefixed XML messages of the version check. Bytes collect in a
 * connection's buffer until ReadUpdateRequest finds one whole message there, and MakeReply then
 * makes the bytes that the mode calls for. ReadUpdateRequest, MakeReply and ClosesAfterReply keep
 * no state of their own, so SessionUpdateRole uses the same three for the connections the session
 * layer gives it. UpdateServer adds the socket reading, the answered flag that limits a connection
 * to one request, and the request counter.
 */
#include "tools/meeting_server/update/update_server.h"

#include <sys/socket.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "baselib/wxml_parser.h"
#include "tools/meeting_server/meeting_log.h"

namespace meetingserver {

namespace {

// Four tag bytes and four length bytes. The length on the wire counts them too, so 92 bytes of XML
// announce 100.
constexpr size_t kHead = 8;
// A request is a few hundred bytes; anything far beyond is not a client.
constexpr uint32_t kMaxRequest = 64 * 1024;

// The length is written low byte first whatever the machine's own order: 300 (0x12C) goes out as
// 2C 01 00 00. It is the caller's word and not measured here, which lets kShort announce 8 with
// nothing behind it.
std::string Frame(const std::string& xml, uint32_t announced) {
  std::string out = "UPDT";
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((announced >> (8 * i)) & 0xFF));
  return out + xml;
}

std::string Frame(const std::string& xml) { return Frame(xml, static_cast<uint32_t>(kHead + xml.size())); }

// XML attribute text: the demo file's URLs may hold "&".
std::string Escape(const std::string& text) {
  std::string out;
  // One pass over the input, so the ampersand of an entity just written is not escaped again.
  // Apostrophes pass unchanged because ReplyXml quotes its values with double quotes.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string ReplyXml(uint16_t id, const std::string& new_version, const std::string& min_version,
                     const std::list<std::string>& urls, const std::string& padding = "") {
  std::string xml = "<cmd id=\"" + std::to_string(id) + "\" ver=\"0\">";
  // The version can be the client's own text (kCurrent echoes it); unescaped, a quote in it would
  // end the attribute early.
  xml += "<NewVersion val=\"" + Escape(new_version) + "\"/>";
  xml += "<MinVersion val=\"" + Escape(min_version) + "\"/>";
  for (const std::string& url : urls) xml += "<DownloadURL val=\"" + Escape(url) + "\"/>";
  // The padding goes in unescaped, so callers must pass plain characters.
  if (!padding.empty()) xml += "<Notes val=\"" + padding + "\"/>";
  return xml + "</cmd>";
}

// atoi stops at the first character that is not a digit: "3.19.7" gives "4.0", and an empty or
// wordy version counts as 0 and gives "1.0".
std::string NextMajor(const std::string& version) { return std::to_string(std::atoi(version.c_str()) + 1) + ".0"; }

}  // namespace

bool LoadUpdateDemo(const std::string& path, UpdateDemo* demo, std::string* error) {
  TiXmlDocument doc;
  if (!doc.LoadFile(path.c_str())) {
    *error = path + ": " + (doc.ErrorDesc() ? doc.ErrorDesc() : "cannot be read");
    return false;
  }
  const TiXmlElement* root = doc.RootElement();
  const TiXmlElement* update = root ? root->FirstChildElement("update") : nullptr;
  if (!update || !update->Attribute("new") || !update->Attribute("min")) {
    *error = path + ": no <update new=... min=...> element";
    return false;
  }
  // Filled aside and moved out at the end, so a failed load leaves the caller's demo as it was.
  UpdateDemo loaded;
  loaded.new_version = update->Attribute("new");
  loaded.min_version = update->Attribute("min");
  // A download without a url is passed over, and having no downloads at all is no error: the
  // replies then carry no DownloadURL.
  for (const TiXmlElement* d = update->FirstChildElement("download"); d; d = d->NextSiblingElement("download")) {
    if (const char* url = d->Attribute("url")) loaded.urls.emplace_back(url);
  }
  *demo = std::move(loaded);
  return true;
}

bool ParseUpdateMode(const std::string& name, UpdateMode* mode) {
  static const std::map<std::string, UpdateMode> kModes = {
      {"good", UpdateMode::kGood},           {"newer", UpdateMode::kNewer},         {"older", UpdateMode::kOlder},
      {"forbidden", UpdateMode::kForbidden}, {"truncated", UpdateMode::kTruncated}, {"short", UpdateMode::kShort},
      {"oversize", UpdateMode::kOversize},   {"wrongid", UpdateMode::kWrongId},     {"silent", UpdateMode::kSilent},
      {"closing", UpdateMode::kClosing},     {"current", UpdateMode::kCurrent}};
  // The match is exact and in lower case; for an unknown name the caller's mode stays untouched.
  auto it = kModes.find(name);
  if (it == kModes.end()) return false;
  *mode = it->second;
  return true;
}

std::string UpdateServer::MakeReply(const UpdateDemo& demo, UpdateMode mode, const std::string& requested) {
  switch (mode) {
    case UpdateMode::kGood:
      return Frame(ReplyXml(10010, demo.new_version, demo.min_version, demo.urls));
    case UpdateMode::kNewer:
      // The minimum "0" keeps the update optional: a client at 3.19 is told of 4.0 but is not
      // below the minimum. kForbidden differs just in raising the minimum as well.
      return Frame(ReplyXml(10010, NextMajor(requested), "0", demo.urls));
    case UpdateMode::kOlder:
      return Frame(ReplyXml(10010, "0.1", "0", demo.urls));
    case UpdateMode::kCurrent:
      return Frame(ReplyXml(10010, requested, requested, demo.urls));
    case UpdateMode::kForbidden:
      return Frame(ReplyXml(10010, NextMajor(requested), NextMajor(requested), demo.urls));
    case UpdateMode::kTruncated: {
      const std::string whole = Frame(ReplyXml(10010, demo.new_version, demo.min_version, demo.urls));
      // The head still announces the full length. Of a 208-byte reply, 8 + 100 bytes are sent and
      // the client waits for 100 that do not come.
      return whole.substr(0, kHead + (whole.size() - kHead) / 2);
    }
    case UpdateMode::kShort:
      return Frame("", static_cast<uint32_t>(kHead));
    case UpdateMode::kOversize:
      return Frame(ReplyXml(10010, demo.new_version, demo.min_version, demo.urls, std::string(3000, 'x')));
    case UpdateMode::kWrongId:
      return Frame(ReplyXml(10011, demo.new_version, demo.min_version, demo.urls));
    case UpdateMode::kSilent:
    case UpdateMode::kClosing:
      return "";
  }
  return "";
}

std::unique_ptr<UpdateServer> UpdateServer::StartFromDemo(const std::string& demo_path, UpdateMode mode,
                                                          const std::string& ip, uint16_t port, std::string* error) {
  UpdateDemo demo;
  if (!LoadUpdateDemo(demo_path, &demo, error)) return nullptr;
  auto server = std::make_unique<UpdateServer>(std::move(demo), mode);
  // On failure the server is destroyed on return, and its destructor calls Stop.
  if (!server->Start(ip, port)) {
    *error = server->LastError();
    return nullptr;
  }
  MeetingLog("listening: update, plain TCP, address link TCP:%s:%u;", ip.c_str(), server->Port());
  return server;
}

// Called again with the whole buffer after each arrival; it consumes nothing and ignores bytes
// past the announced total. The two outputs are written for kComplete alone.
UpdateRequest ReadUpdateRequest(const std::string& in, std::string* product, std::string* version) {
  if (in.size() < kHead) return UpdateRequest::kIncomplete;
  const auto* head = reinterpret_cast<const uint8_t*>(in.data());
  // The top byte is widened before its shift, since 0x80 or more moved up 24 bits would not fit a
  // signed int.
  const uint32_t total = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
  // Judged as soon as the head is there, before waiting for the body. The lower bound keeps total
  // - kHead above zero, the upper one limits how long a connection may keep collecting.
  if (in.compare(0, 4, "UPDT") != 0 || total <= kHead || total > kMaxRequest) {
    MeetingLog("update: bad request head (total length %u), closing", total);
    return UpdateRequest::kRefused;
  }
  if (in.size() < total) return UpdateRequest::kIncomplete;
  auto cmd = std::make_unique<TiXmlElement>("");
  uint16_t id = 0;
  if (!WXmlParser_LoadCommand(cmd.get(), in.data() + kHead, static_cast<int>(total - kHead)) ||
      !WXmlParser_GetCommand(cmd.get(), id) || id != 10000) {
    MeetingLog("update: not a version request, closing");
    return UpdateRequest::kRefused;
  }
  // A missing field does not refuse the request; it becomes an empty string, which NextMajor reads
  // as 0.
  const char* p = WXmlParser_GetFieldValue(cmd.get(), "ProductID", static_cast<char*>(nullptr), 0);
  const char* v = WXmlParser_GetFieldValue(cmd.get(), "Version", static_cast<char*>(nullptr), 0);
  *product = p ? p : "";
  *version = v ? v : "";
  return UpdateRequest::kComplete;
}

bool ClosesAfterReply(UpdateMode mode) { return mode == UpdateMode::kTruncated || mode == UpdateMode::kClosing; }

// Returning false ends the connection, true keeps it for more bytes.
bool UpdateServer::OnReadable(int fd, Connection& conn) {
  char buf[4096];
  // Read even when already answered, so that the peer's close is still noticed on a silent
  // connection.
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  if (conn.answered) return true;  // a silent connection: read and ignore
  conn.in.append(buf, static_cast<size_t>(n));
  std::string product, requested;
  const UpdateRequest read = ReadUpdateRequest(conn.in, &product, &requested);
  if (read == UpdateRequest::kIncomplete) return true;
  if (read == UpdateRequest::kRefused) return false;
  // Counted before the mode is looked at, so silent and closing requests count too.
  ++requests_;
  conn.answered = true;
  const std::string reply = MakeReply(demo_, mode_, requested);
  MeetingLog("update: request from product %s version %s, %zu reply bytes", Quoted(product).c_str(),
             Quoted(requested).c_str(), reply.size());
  // kSilent has to leave before the send and the closing rule. kClosing goes on with its empty
  // reply and ends at the last line.
  if (mode_ == UpdateMode::kSilent) return true;
  if (!SendAll(fd, reply)) return false;
  // One exchange per connection: the client closes after the reply; the
  // truncated and closing modes close first on purpose.
  return !ClosesAfterReply(mode_);
}

}  // namespace meetingserver
