#include "app/shell/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include <cstdlib>
#include <cstring>

namespace zvshell {

namespace {

constexpr char kLinkTag[] = "link\n";
constexpr char kReopenTag[] = "reopen\n";
constexpr char kAck[] = "ok\n";
// A start that connected but never finishes its message is dropped.
constexpr int kIncompleteMessageMs = 2000;

// Holds the start lock while alive.
class StartLock {
 public:
  explicit StartLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~StartLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

void PutLength(std::string* out, uint32_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((n >> shift) & 0xFF));
}

uint32_t GetLength(const QByteArray& bytes) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<uint8_t>(bytes[i]);
  return n;
}

}  // namespace

std::string InstanceMessage::Encode() const {
  return kind == Kind::kLink ? std::string(kLinkTag) + link : std::string(kReopenTag);
}

bool InstanceMessage::Decode(const std::string& bytes, InstanceMessage* out) {
  if (bytes == kReopenTag) {
    *out = Reopen();
    return true;
  }
  if (bytes.rfind(kLinkTag, 0) == 0) {
    *out = Link(bytes.substr(sizeof kLinkTag - 1));
    return true;
  }
  return false;
}

std::string SingleInstance::DefaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/zorvex";
  return "/tmp/zorvex-" + std::to_string(::getuid());
}

SingleInstance::SingleInstance(std::string folder, QObject* parent)
    : QObject(parent),
      folder_(std::move(folder)),
      socket_path_(folder_ + "/instance"),
      lock_path_(folder_ + "/instance.lock") {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();  // removes the socket file
}

SingleInstance::Role SingleInstance::Start(const InstanceMessage& message, int timeout_ms, std::string* error) {
  if (socket_path_.size() >= sizeof(sockaddr_un{}.sun_path)) {
    *error = "the socket path " + socket_path_ + " is too long for a local socket";
    return Role::kFailed;
  }
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make " + folder_ + ": " + std::strerror(errno);
    return Role::kFailed;
  }
  struct stat st {};
  if (::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    *error = folder_ + " is not a folder of this user";
    return Role::kFailed;
  }
  StartLock lock(lock_path_);
  if (!lock.held()) {
    *error = "cannot lock " + lock_path_ + ": " + std::strerror(errno);
    return Role::kFailed;
  }
  const QString path = QString::fromStdString(socket_path_);
  QElapsedTimer clock;
  clock.start();
  QLocalSocket peer;
  peer.connectToServer(path);
  if (peer.waitForConnected(timeout_ms)) {
    std::string frame;
    const std::string body = message.Encode();
    PutLength(&frame, static_cast<uint32_t>(body.size()));
    frame += body;
    peer.write(frame.data(), static_cast<qint64>(frame.size()));
    QByteArray answer;
    while (answer.size() < 3) {
      const int left = timeout_ms - static_cast<int>(clock.elapsed());
      if (peer.bytesToWrite() > 0) {
        if (left <= 0 || !peer.waitForBytesWritten(left)) break;
        continue;
      }
      if (left <= 0 || !peer.waitForReadyRead(left)) break;
      answer += peer.readAll();
    }
    if (answer.startsWith(kAck)) return Role::kForwarded;
    *error = "the running instance did not take the " + std::string(message.kind == InstanceMessage::Kind::kLink ? "link" : "start") +
             " within " + std::to_string(timeout_ms) + " ms";
    return Role::kFailed;
  }
  // Nobody accepts: no instance, or a socket file left by one that ended
  // without removing it.
  QLocalServer::removeServer(path);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    *error = "cannot listen on " + socket_path_ + ": " + server_->errorString().toStdString();
    server_.reset();
    return Role::kFailed;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
  return Role::kPrimary;
}

void SingleInstance::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadable(socket); });
    QTimer::singleShot(kIncompleteMessageMs, socket, [socket] {
      if (socket->property("zv_done").toBool()) return;
      socket->abort();
    });
    if (socket->bytesAvailable() > 0) OnReadable(socket);
  }
}

void SingleInstance::OnReadable(QLocalSocket* socket) {
  if (socket->property("zv_done").toBool()) return;
  QByteArray buffer = socket->property("zv_buffer").toByteArray();
  buffer += socket->readAll();
  if (buffer.size() >= 4 && GetLength(buffer) > kMaxMessageBytes) {
    qWarning("zorvex: a later start sent %u bytes; refused", GetLength(buffer));
    socket->setProperty("zv_done", true);
    socket->abort();
    return;
  }
  if (buffer.size() < 4 || static_cast<uint32_t>(buffer.size() - 4) < GetLength(buffer)) {
    socket->setProperty("zv_buffer", buffer);
    return;
  }
  socket->setProperty("zv_done", true);
  socket->setProperty("zv_buffer", QByteArray());
  const std::string body(buffer.constData() + 4, GetLength(buffer));
  InstanceMessage message;
  if (!InstanceMessage::Decode(body, &message)) {
    qWarning("zorvex: a later start sent a message of an unknown kind; refused");
    socket->abort();
    return;
  }
  socket->write(kAck, 3);
  socket->flush();
  socket->disconnectFromServer();
  if (receiver_) receiver_(message);
}

}  // namespace zvshell
