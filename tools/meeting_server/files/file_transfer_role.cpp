/*
 * Answers the file transfer protocol on plain message bytes: replies and close requests are
 * appended to out for the host to carry out. Control takes a session's login, which ties it to a
 * file in files_, and its requests, which open numbered channels with check values. Data binds a
 * session to a channel when it presents both, stores upload blocks and notes download seeks; the
 * host then pulls download blocks through NextBlock. Channels outlive their sessions, so a broken
 * transfer can resume. A claimed upload, once stored, is turned into page pictures by
 * ConvertStored.
 */
#include "tools/meeting_server/files/file_transfer_role.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "Client/public_zodivi/ZODivi/filemp/file_msg_processor.h"
#include "Client/public_zodivi/ZODivi/filemp/file_paths.h"
#include "tools/meeting_server/files/conversion_desk.h"
#include "tools/meeting_server/meeting_log.h"

namespace meetingserver {

using namespace filemp;

namespace {

// Refusals carry one of these codes in bytes 2 and 3 of the reply; a granted request leaves zero
// there.
constexpr uint16_t kResultNotFound = 8193;
constexpr uint16_t kResultBadIndex = 8196;
constexpr uint16_t kResultNotReady = 8199;

// The zero fill matters: reply fields that the caller does not set go out as 0, among them the
// result word at offset 2. The length must be at least 2, as the id is written without a check.
std::vector<uint8_t> Msg(uint16_t id, size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  PutU16(bytes.data(), id);
  return bytes;
}

std::vector<uint8_t> ChannelMsg(uint16_t id, uint32_t channel) {
  std::vector<uint8_t> bytes = Msg(id, 6);
  PutU32(bytes.data() + 2, channel);
  return bytes;
}

// The layout is the id at 0, the channel at 2 and the position at 6, the same as Data reads from a
// client's seek.
std::vector<uint8_t> SeekMsg(uint32_t channel, uint32_t position) {
  std::vector<uint8_t> bytes = Msg(kMsgFileSeek, 10);
  PutU32(bytes.data() + 2, channel);
  PutU32(bytes.data() + 6, position);
  return bytes;
}

// This text is the key of files_, the name of the file's folder in the store and the tail of its
// zvfile address, so all three must come from the same conversion.
std::string GuidText(const _GUID& guid) {
  char text[64] = {};
  WBASELIB::StringFromGUID2(guid, text, sizeof text);
  return text;
}

// A NUL-terminated copy of a counted string field.
std::string Text(const uint8_t* p, uint32_t n) {
  if (n == 0) return std::string();
  // The count may or may not include the closing NUL. "a.txt" sent with its NUL and a count of 6
  // gives five characters, and so does a count of 5.
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

}  // namespace

// A record with no sub-files counts as complete, which is why ConvertStored checks for an empty
// list itself.
bool FileTransferRole::FileRecord::Complete() const {
  for (const SubFile& sub : subs) {
    if (!sub.complete) return false;
  }
  return true;
}

FileTransferRole::FileTransferRole(std::string store, FileTransferSwitches switches, ConversionDesk* desk)
    : store_(std::move(store)), switches_(std::move(switches)), desk_(desk) {
  if (!store_.empty() && store_.back() != '/') store_ += '/';
  CreateDir(store_);
}

FileTransferRole::~FileTransferRole() {
  for (auto& [id, channel] : channels_) CloseChannel(channel);
}

const FileTransferRole::FileRecord* FileTransferRole::Find(const _GUID& guid) const {
  auto found = files_.find(GuidText(guid));
  return found == files_.end() ? nullptr : &found->second;
}

std::string FileTransferRole::SubPath(const std::string& guid_text, uint32_t index) const {
  return store_ + guid_text + "/" + std::to_string(index);
}

// Only the tie to the session and the descriptor go. The entry stays in channels_ with its id,
// check value and position, so that a later start message can take it up again; session 0 marks it
// as unbound.
void FileTransferRole::CloseChannel(Channel& channel) {
  if (channel.fd >= 0) close(channel.fd);
  channel.fd = -1;
  channel.streaming = false;
  channel.session = 0;
}

// Returns the first match, which is enough because a start message closes the channel the session
// carried before.
FileTransferRole::Channel* FileTransferRole::ChannelOfSession(uint16_t session) {
  for (auto& [id, channel] : channels_) {
    if (channel.session == session) return &channel;
  }
  return nullptr;
}

// The login is forgotten, but uploaded bytes stay on disk and the channels stay known, which is
// what a resumed transfer relies on.
void FileTransferRole::OnClosed(uint16_t session) {
  control_file_.erase(session);
  for (auto& [id, channel] : channels_) {
    if (channel.session == session) CloseChannel(channel);
  }
}

void FileTransferRole::OnMessage(uint16_t session, const uint8_t* data, uint32_t length,
                                 std::vector<FileTransferOut>& out) {
  if (data == nullptr || length < 2) return;
  const uint16_t id = GetU16(data);
  // The split depends on the numeric order of the ids: everything from kMsgSendStart to
  // kMsgFileData belongs to a channel, everything else to the control session.
  if (id >= kMsgSendStart && id <= kMsgFileData) {
    Data(session, id, data, length, out);
  } else {
    Control(session, id, data, length, out);
  }
}

void FileTransferRole::Control(uint16_t session, uint16_t id, const uint8_t* data, uint32_t length,
                               std::vector<FileTransferOut>& out) {
  switch (id) {
    case kMsgSendLoginReq: {
      // The string at the end is counted at offset 34, so a count of 10 needs a message of exactly
      // 46 bytes. The minimum is tested first because reading the count needs 36 bytes.
      if (length < 36 || length != 36u + GetU16(data + 34)) {
        MeetingLog("files: session %u send login of %u bytes refused", session, length);
        return;
      }
      const _GUID guid = GetGuid(data + 12);
      const std::string text = GuidText(guid);
      FileRecord& record = files_[text];
      record.guid_text = text;
      record.total = GetU32(data + 28);
      // A repeated login for the same GUID begins with blank descriptions. A following send
      // request with another name or size than the blank ones is then taken as new and empties
      // what was stored.
      record.subs.assign(GetU16(data + 32), SubFile{});
      control_file_[session] = text;
      CreateDir(store_ + text);
      const std::string url = "zvfile://" + text;
      std::vector<uint8_t> reply = Msg(kMsgSendLoginRep, 6 + url.size() + 1);
      // Six bytes of header, then the address with its NUL; the count at offset 4 includes the
      // NUL.
      PutU16(reply.data() + 4, static_cast<uint16_t>(url.size() + 1));
      std::memcpy(reply.data() + 6, url.c_str(), url.size() + 1);
      MeetingLog("files: session %u upload of %s, %zu sub-files, %u bytes", session, text.c_str(), record.subs.size(),
                 record.total);
      out.push_back({session, std::move(reply), false});
      return;
    }
    case kMsgRecvLoginReq: {
      if (length != 28) return;
      const std::string text = GuidText(GetGuid(data + 12));
      auto found = files_.find(text);
      const std::string url = found == files_.end() ? std::string() : "zvfile://" + text;
      std::vector<uint8_t> reply = Msg(kMsgRecvLoginRep, 12 + url.size() + 1);
      // An upload still in progress gets the same result code as an unknown file, so a download is
      // granted once each sub-file is complete.
      if (found == files_.end() || !found->second.Complete()) {
        PutU16(reply.data() + 2, kResultNotFound);
      } else {
        control_file_[session] = text;
        // The short-file switch announces 100 bytes per sub-file more than is stored: a total of
        // 3000 in 3 sub-files is announced as 3300. The receive request adds the same 100 to each
        // channel's size, so the two figures agree.
        PutU32(reply.data() + 4, found->second.total + (switches_.short_file ? 100u * found->second.subs.size() : 0u));
        PutU16(reply.data() + 8, static_cast<uint16_t>(found->second.subs.size()));
      }
      PutU16(reply.data() + 10, static_cast<uint16_t>(url.size() + 1));
      std::memcpy(reply.data() + 12, url.c_str(), url.size() + 1);
      MeetingLog("files: session %u download of %s: %s", session, text.c_str(),
                 found == files_.end() ? "unknown" : "granted");
      out.push_back({session, std::move(reply), false});
      return;
    }
    case kMsgSendReq: {
      if (length < 12 || length != 12u + GetU16(data + 10)) return;
      const uint16_t index = GetU16(data + 2);
      auto file = control_file_.find(session);
      std::vector<uint8_t> reply = Msg(kMsgSendRep, 14);
      PutU16(reply.data() + 4, index);
      const std::string name = Text(data + 12, GetU16(data + 10));
      // The login test must come first, since without one there is no GUID to look up. A refusal
      // still carries the index, so the client can match it to its request.
      if (file == control_file_.end() || index >= files_[file->second].subs.size() || !IsSafeRelativeName(name)) {
        PutU16(reply.data() + 2, kResultBadIndex);
        out.push_back({session, std::move(reply), false});
        return;
      }
      SubFile& sub = files_[file->second].subs[index];
      // A repeated request with the same name and size keeps the stored bytes, and the new channel
      // resumes behind them.
      if (sub.size != GetU32(data + 4) || sub.name != name) {
        // A new description of the sub-file: what was stored is not part of it.
        sub.received = 0;
        sub.complete = false;
        truncate(SubPath(file->second, index).c_str(), 0);
      }
      sub.name = name;
      sub.size = GetU32(data + 4);
      sub.packed = data[8];
      sub.main = data[9];
      if (sub.packed != 0)
        MeetingLog("files: sub-file %u of %s comes packed, %u bytes", index, file->second.c_str(), sub.size);
      Channel channel;
      channel.id = next_channel_++;
      // The start message has to bring this value along with the channel id, which ties the data
      // session to the request granted here.
      channel.check = static_cast<uint32_t>(std::random_device{}());
      channel.guid_text = file->second;
      channel.index = index;
      channel.upload = true;
      channel.size = sub.size;
      // With at least two full blocks the half-way point lies one block or more into the file, so
      // the cut leaves something to resume from. The switch counts down when a channel is armed,
      // not when the cut happens.
      channel.cut_armed = switches_.cut_upload > 0 && sub.size >= 2 * kBlockSize;
      if (channel.cut_armed) --switches_.cut_upload;
      channels_[channel.id] = channel;
      PutU32(reply.data() + 6, channel.id);
      PutU32(reply.data() + 10, channel.check);
      out.push_back({session, std::move(reply), false});
      return;
    }
    case kMsgRecvReq: {
      if (length != 4) return;
      const uint16_t index = GetU16(data + 2);
      auto file = control_file_.find(session);
      // This comes before the login and index checks, so each receive request uses up one count,
      // even one that would be refused.
      if (switches_.not_ready > 0) {
        --switches_.not_ready;
        MeetingLog("files: session %u receive request for sub-file %u answered not ready", session, index);
        // A refusal has the full layout with an empty name: 22 bytes of header and one NUL, which
        // is why the count at offset 20 is 1.
        std::vector<uint8_t> reply = Msg(kMsgRecvRep, 23);
        PutU16(reply.data() + 2, kResultNotReady);
        PutU16(reply.data() + 4, index);
        PutU16(reply.data() + 20, 1);
        out.push_back({session, std::move(reply), false});
        return;
      }
      if (file == control_file_.end() || index >= files_[file->second].subs.size()) {
        std::vector<uint8_t> reply = Msg(kMsgRecvRep, 23);
        PutU16(reply.data() + 2, kResultBadIndex);
        PutU16(reply.data() + 4, index);
        PutU16(reply.data() + 20, 1);
        out.push_back({session, std::move(reply), false});
        return;
      }
      const SubFile& sub = files_[file->second].subs[index];
      Channel channel;
      channel.id = next_channel_++;
      channel.check = static_cast<uint32_t>(std::random_device{}());
      channel.guid_text = file->second;
      channel.index = index;
      channel.upload = false;
      channel.size = sub.size + (switches_.short_file ? 100u : 0u);
      channel.cut_armed = switches_.cut_download > 0 && sub.size >= 2 * kBlockSize;
      if (channel.cut_armed) --switches_.cut_download;
      // More than two blocks are needed so that the block sent early is a full one with data still
      // to come after it.
      channel.disorder_armed = switches_.out_of_order && sub.size > 2 * kBlockSize;
      channels_[channel.id] = channel;
      const std::string name = switches_.hostile_name.empty() ? sub.name : switches_.hostile_name;
      std::vector<uint8_t> reply = Msg(kMsgRecvRep, 22 + name.size() + 1);
      PutU16(reply.data() + 4, index);
      PutU32(reply.data() + 6, channel.id);
      PutU32(reply.data() + 10, channel.check);
      PutU32(reply.data() + 14, channel.size);
      reply[18] = sub.packed;
      reply[19] = sub.main;
      PutU16(reply.data() + 20, static_cast<uint16_t>(name.size() + 1));
      std::memcpy(reply.data() + 22, name.c_str(), name.size() + 1);
      out.push_back({session, std::move(reply), false});
      return;
    }
    case kMsgBye:
      // Channels carry their own GUID and index, so transfers already granted go on after the
      // control session has said goodbye.
      control_file_.erase(session);
      return;
    default:
      MeetingLog("files: session %u message 0x%x ignored", session, id);
      return;
  }
}

void FileTransferRole::Data(uint16_t session, uint16_t id, const uint8_t* data, uint32_t length,
                            std::vector<FileTransferOut>& out) {
  if (id == kMsgSendStart || id == kMsgRecvStart) {
    if (length != 12) return;
    auto found = channels_.find(GetU32(data + 4));
    // The id, the check value and the direction must all match; otherwise the session is closed
    // rather than answered.
    if (found == channels_.end() || found->second.check != GetU32(data + 8) ||
        found->second.upload != (id == kMsgSendStart)) {
      MeetingLog("files: session %u start of unknown channel %u", session, GetU32(data + 4));
      out.push_back({session, {}, true});
      return;
    }
    // A parked session carries a new channel: the old one lets it go.
    if (Channel* old = ChannelOfSession(session); old != nullptr && old != &found->second) CloseChannel(*old);
    Channel& channel = found->second;
    // A channel still bound to another session moves here with its descriptor open, and later
    // messages from the former session no longer match it.
    channel.session = session;
    const std::string path = SubPath(channel.guid_text, channel.index);
    // An upload creates its file when needed, while a download of a file that is not there fails
    // to open and ends in a close.
    if (channel.fd < 0) channel.fd = open(path.c_str(), (channel.upload ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
    if (channel.fd < 0) {
      out.push_back({session, {}, true});
      return;
    }
    if (channel.upload) {
      struct stat st{};
      fstat(channel.fd, &st);
      SubFile& sub = files_[channel.guid_text].subs[channel.index];
      // The length on disk decides where an upload goes on: with 40000 of 100000 bytes stored the
      // client is told to seek to 40000. A file longer than the announced size cannot be its
      // beginning, so it is emptied and the upload starts at 0.
      channel.position = static_cast<uint64_t>(st.st_size) <= channel.size ? static_cast<uint32_t>(st.st_size) : 0;
      if (channel.position == 0 && st.st_size != 0 && ftruncate(channel.fd, 0) != 0) channel.position = 0;
      sub.received = channel.position;
      // Records that the seek for this position is sent, so that stray blocks do not cause another
      // one.
      channel.asked = channel.position;
      if (channel.position != 0)
        MeetingLog("files: upload channel %u resumes at %u of %u bytes", channel.id, channel.position, channel.size);
      out.push_back({session, SeekMsg(channel.id, channel.position), false});
    }
    // A download start gets no answer here; blocks flow only after the client's seek.
    return;
  }
  Channel* channel = nullptr;
  if (length >= 6) {
    auto found = channels_.find(GetU32(data + 2));
    // Apart from the start messages, a channel obeys only the session it is bound to; messages
    // from others are dropped without a reply.
    if (found != channels_.end() && found->second.session == session) channel = &found->second;
  }
  if (channel == nullptr) return;
  switch (id) {
    case kMsgFileData: {
      if (!channel->upload || length < 14 || length - 14 != GetU32(data + 10)) return;
      const uint32_t offset = GetU32(data + 6);
      const uint32_t n = GetU32(data + 10);
      SubFile& sub = files_[channel->guid_text].subs[channel->index];
      // Blocks are taken strictly in order, and the sum is made in 64 bits so that a large offset
      // cannot wrap past the size check. If position is 1000 and a block for 2000 arrives, one
      // seek to 1000 goes out; further blocks already on their way are dropped silently, because
      // asked now equals position.
      if (offset != channel->position || static_cast<uint64_t>(offset) + n > channel->size) {
        if (channel->asked != channel->position) {
          channel->asked = channel->position;
          out.push_back({session, SeekMsg(channel->id, channel->position), false});
        }
        return;
      }
      if (pwrite(channel->fd, data + 14, n, offset) != static_cast<ssize_t>(n)) {
        out.push_back({session, {}, true});
        return;
      }
      channel->position += n;
      sub.received = channel->position;
      bytes_stored_ += n;
      if (channel->cut_armed && channel->position >= channel->size / 2) {
        channel->cut_armed = false;
        MeetingLog("files: cutting upload channel %u at %u of %u bytes", channel->id, channel->position, channel->size);
        // The bytes written so far stay in the file, so a new start on this channel resumes at the
        // point of the cut.
        CloseChannel(*channel);
        out.push_back({session, {}, true});
        return;
      }
      if (channel->position == channel->size) {
        sub.complete = true;
        out.push_back({session, ChannelMsg(kMsgRecvOK, channel->id), false});
        const std::string guid_text = channel->guid_text;
        // The desk is asked only when the whole file is there, so it is the last sub-file that
        // sets off the conversion. It runs inside this call, and the replies collected in out, the
        // RecvOK above included, leave after it has returned.
        if (desk_ != nullptr && files_[guid_text].Complete() && desk_->Claim(guid_text)) ConvertStored(guid_text);
      }
      return;
    }
    case kMsgSendOK:
      if (!channel->upload) return;
      // The client believes it has sent everything, so a gap is always answered with a seek, even
      // if the same position was asked for before.
      if (channel->position < channel->size) {
        channel->asked = channel->position;
        out.push_back({session, SeekMsg(channel->id, channel->position), false});
      } else {
        // All there (a sub-file of 0 bytes has no block to complete it).
        files_[channel->guid_text].subs[channel->index].complete = true;
        out.push_back({session, ChannelMsg(kMsgRecvOK, channel->id), false});
      }
      return;
    case kMsgFileSeek:
      if (channel->upload || length != 10) return;
      // A seek beyond the end is cut to the size, and the next NextBlock then reports the end
      // instead of reading.
      channel->position = std::min(GetU32(data + 6), channel->size);
      channel->streaming = true;
      if (channel->position != 0)
        MeetingLog("files: download channel %u seeks to %u of %u bytes", channel->id, channel->position,
                   channel->size);
      return;
    case kMsgRecvOK:
      if (!channel->upload) {
        // The client has the whole sub-file, so the descriptor goes, but the session stays bound
        // and can start another channel.
        channel->streaming = false;
        if (channel->fd >= 0) close(channel->fd);
        channel->fd = -1;
      }
      return;
    default:
      return;
  }
}

// Returns false when the session has nothing to send, which makes the host stop pumping it until
// its next message. True means that out holds either a message or a close request.
bool FileTransferRole::NextBlock(uint16_t session, FileTransferOut* out) {
  Channel* channel = ChannelOfSession(session);
  if (channel == nullptr || channel->upload || !channel->streaming || channel->fd < 0) return false;
  out->session = session;
  out->close = false;
  if (channel->cut_armed && channel->position >= channel->size / 2) {
    channel->cut_armed = false;
    MeetingLog("files: cutting download channel %u at %u of %u bytes", channel->id, channel->position, channel->size);
    CloseChannel(*channel);
    out->bytes.clear();
    out->close = true;
    return true;
  }
  uint32_t offset = channel->position;
  if (channel->disorder_armed && channel->position == 0) {
    // The second block goes out first, once.
    offset = kBlockSize;
    channel->disorder_armed = false;
  }
  // At the end want is 0 and the end message follows. With the short-file switch, 1000 stored
  // bytes are announced as 1100: the read at 1000 finds nothing and the end message goes out there
  // too.
  const uint32_t want = offset < channel->size ? std::min(kBlockSize, channel->size - offset) : 0;
  std::vector<uint8_t> block(14 + want);
  const ssize_t got = want == 0 ? 0 : pread(channel->fd, block.data() + 14, want, offset);
  if (got <= 0) {
    // Everything stored was sent (a short file ends here).
    channel->streaming = false;
    out->bytes = ChannelMsg(kMsgSendOK, channel->id);
    return true;
  }
  block.resize(14 + static_cast<size_t>(got));
  PutU16(block.data(), kMsgFileData);
  PutU32(block.data() + 2, channel->id);
  PutU32(block.data() + 6, offset);
  PutU32(block.data() + 10, static_cast<uint32_t>(got));
  // A block sent ahead of its turn does not move the position. With the disorder switch the second
  // block goes first, then the first, then the second again and the rest in order.
  if (offset == channel->position) channel->position += static_cast<uint32_t>(got);
  bytes_served_ += static_cast<uint64_t>(got);
  out->bytes = std::move(block);
  return true;
}

namespace {

// Width and height of a PNG file (0, 0 when it is not one).
void PngSize(const std::string& path, uint32_t* width, uint32_t* height) {
  *width = *height = 0;
  // These 24 bytes reach just past the height: 8 of signature, 8 of chunk length and type, then
  // width at 16 and height at 20, most significant byte first. Bytes 0, 0, 4, 0 make 1024.
  uint8_t head[24] = {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const bool got = read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
  close(fd);
  if (!got || std::memcmp(head + 1, "PNG", 3) != 0) return;
  *width = (uint32_t{head[16]} << 24) | (uint32_t{head[17]} << 16) | (uint32_t{head[18]} << 8) | head[19];
  *height = (uint32_t{head[20]} << 24) | (uint32_t{head[21]} << 16) | (uint32_t{head[22]} << 8) | head[23];
}

}  // namespace

// Replaces the record's sub-files by one picture per page and reports to the desk in either case,
// so that the asking side hears of a failure too. The desk must not be null; the caller checks
// that.
void FileTransferRole::ConvertStored(const std::string& guid_text) {
  FileRecord& record = files_[guid_text];
  ConversionResult result;
  result.guid = guid_text;
  uint32_t source = 0;
  // The sub-file marked as main is the document to convert: the last one marked if there are
  // several, the first sub-file if there is none.
  for (uint32_t i = 0; i < record.subs.size(); ++i) {
    if (record.subs[i].main) source = i;
  }
  // Pages are made in a folder of their own, because their final names are the sub-file numbers,
  // which the source still occupies while it is being read.
  const std::string pages_folder = store_ + guid_text + ".pages";
  const std::vector<std::string> pages =
      record.subs.empty() ? std::vector<std::string>() : ConvertToPages(SubPath(guid_text, source), pages_folder, 30);
  if (!pages.empty()) {
    std::vector<SubFile> subs;
    uint32_t total = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::string target = SubPath(guid_text, static_cast<uint32_t>(i));
      struct stat st{};
      if (rename(pages[i].c_str(), target.c_str()) != 0 || stat(target.c_str(), &st) != 0) break;
      SubFile sub;
      sub.name = "page-" + std::to_string(i + 1) + ".png";
      sub.size = static_cast<uint32_t>(st.st_size);
      sub.received = sub.size;
      sub.complete = true;
      total += sub.size;
      subs.push_back(sub);
    }
    // The record changes only when each page has been moved. Three pages of 50000 bytes become
    // sub-files 0 to 2, named page-1.png to page-3.png, with a total of 150000, and later
    // downloads get these instead of the upload.
    if (subs.size() == pages.size()) {
      // The first page's size is reported for the whole document.
      PngSize(SubPath(guid_text, 0), &result.width, &result.height);
      record.subs = std::move(subs);
      record.total = total;
      result.ok = true;
      result.pages = static_cast<uint32_t>(pages.size());
      result.size = total;
    }
  }
  std::error_code ignored;
  // The error code form does not throw, so a folder that was never made or cannot be removed does
  // not keep the report below from going out.
  std::filesystem::remove_all(pages_folder, ignored);
  MeetingLog("files: conversion of %s: %s, %u pages of %u x %u", guid_text.c_str(), result.ok ? "done" : "failed",
             result.pages, result.width, result.height);
  // Comes last, so that whoever learns of the result finds the pages already in the record.
  desk_->Done(result);
}

}  // namespace meetingserver
