// One client per user: a later start hands its link to the running one
// over the local socket and is told it was taken; a socket file left by a
// crashed instance does not stop the next start from becoming the
// instance; a hostile peer cannot make the instance buffer without bound;
// once the program begins to quit, a later start becomes the next one.
#include "app/shell/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/instance_hand_over.h"
#include "platform/ui/tests/offscreen_qt.h"
#include "platform/ui/tests/qt_wait.h"

namespace zvshell {
namespace {

namespace fs = std::filesystem;

// Set once a later start has found the start lock held by another start.
std::atomic<bool> g_found_lock_held{false};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_test::StartOffscreenQt("single_instance_test");
    std::string pattern = (fs::temp_directory_path() / "zvsi-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/instance";
  }
  void TearDown() override {
    zvshell::SetHandOverRetryObserverForTesting(nullptr);
    fs::remove_all(fs::path(folder_).parent_path());
  }

  // Runs Qt's loop until `primary` receives a message or `limit_ms` passes.
  std::optional<InstanceMessage> Receive(SingleInstance& primary, int limit_ms) {
    std::optional<InstanceMessage> got;
    QEventLoop loop;
    primary.SetReceiver([&](const InstanceMessage& m) {
      got = m;
      loop.quit();
    });
    QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
    loop.exec();
    return got;
  }

  // A socket file where the instance's would be, bound by this test: left
  // as a crashed instance leaves it (`listening` false), or listening with
  // nobody to answer. The descriptor (the test closes it), -1 on failure.
  int BindInstanceSocket(bool listening) {
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
    const std::string path = folder_ + "/instance";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listening && ::listen(fd, 8) != 0)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  std::string folder_;
};

TEST_F(SingleInstanceTest, LaterStartHandsItsLinkOverAndIsTold) {
  SingleInstance primary(folder_);
  std::string error;
  ASSERT_EQ(primary.Start(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kPrimary) << error;

  const std::string link = "zorvex://roomID(1001)nickName(" + std::string(10000, 'n') + ")";
  auto later = std::async(std::launch::async, [&] {
    SingleInstance second(folder_);
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    const SingleInstance::Role role = second.Start(InstanceMessage::Link(link), 1000, &why);
    return std::make_pair(role, std::chrono::steady_clock::now() - start);
  });
  std::optional<InstanceMessage> got = Receive(primary, 5000);
  const auto [role, took] = later.get();
  EXPECT_EQ(role, SingleInstance::Role::kForwarded);
  EXPECT_LT(took, std::chrono::seconds(1));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, InstanceMessage::Kind::kLink);
  EXPECT_EQ(got->link, link);

  // A start without a link asks the instance to come forward.
  auto plain = std::async(std::launch::async, [&] {
    SingleInstance third(folder_);
    std::string why;
    return third.Start(InstanceMessage::Reopen(), 1000, &why);
  });
  got = Receive(primary, 5000);
  EXPECT_EQ(plain.get(), SingleInstance::Role::kForwarded);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, InstanceMessage::Kind::kReopen);
}

// The instance's main thread may be busy (a start under way, a loaded
// machine) for longer than a later start waits for its answer: the later
// start is answered all the same and never runs a second client; the
// message reaches the receiver on the main thread once its loop turns.
TEST_F(SingleInstanceTest, ABusyMainThreadStillAnswersALaterStart) {
  SingleInstance primary(folder_);
  std::string error;
  ASSERT_EQ(primary.Start(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kPrimary) << error;
  const std::thread::id main_thread = std::this_thread::get_id();
  bool early = false;
  primary.SetReceiver([&](const InstanceMessage&) { early = true; });
  // The later start runs on the instance's main thread itself, which turns
  // no loop until it has its answer.
  SingleInstance second(folder_);
  EXPECT_EQ(second.Begin(InstanceMessage::Link("zorvex://roomID(7)"), 1000, &error), SingleInstance::Role::kForwarded)
      << error;
  EXPECT_FALSE(early) << "the receiver was called outside the main thread's loop";
  std::thread::id called_on;
  QEventLoop loop;
  std::optional<InstanceMessage> got;
  primary.SetReceiver([&](const InstanceMessage& m) {
    got = m;
    called_on = std::this_thread::get_id();
    loop.quit();
  });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->link, "zorvex://roomID(7)");
  EXPECT_EQ(called_on, main_thread);
}

// A crashed instance leaves its socket file; nobody accepts on it.
TEST_F(SingleInstanceTest, StaleSocketFromACrashedInstanceIsReplaced) {
  const std::string path = folder_ + "/instance";
  const int fd = BindInstanceSocket(false);
  ASSERT_GE(fd, 0);
  ::close(fd);  // the file stays, as after a crash
  ASSERT_TRUE(fs::exists(path));

  SingleInstance next(folder_);
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(next.Start(InstanceMessage::Link("zorvex://roomID(1)"), 1000, &error), SingleInstance::Role::kPrimary)
      << error;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  auto later = std::async(std::launch::async, [&] {
    SingleInstance second(folder_);
    std::string why;
    return second.Start(InstanceMessage::Link("zorvex://roomID(2)"), 1000, &why);
  });
  std::optional<InstanceMessage> got = Receive(next, 5000);
  EXPECT_EQ(later.get(), SingleInstance::Role::kForwarded);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->link, "zorvex://roomID(2)");
}

// A peer announcing more than the instance takes is cut off before anything
// reaches the receiver; a well-formed start afterwards still works.
TEST_F(SingleInstanceTest, OversizedAndUnknownMessagesAreRefused) {
  SingleInstance primary(folder_);
  std::string error;
  ASSERT_EQ(primary.Start(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kPrimary) << error;
  struct Case {
    const char* name;
    std::string frame;
  };
  const std::string unknown = "what\n";
  const Case cases[] = {
      {"announces 16 MiB", std::string("\x01\x00\x00\x00", 4) + "link\n"},
      {"unknown kind", std::string("\x00\x00\x00", 3) + static_cast<char>(unknown.size()) + unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = std::async(std::launch::async, [&] {
      QLocalSocket socket;
      socket.connectToServer(QString::fromStdString(primary.socket_path()));
      if (!socket.waitForConnected(1000)) return std::string("no connection");
      socket.write(c.frame.data(), static_cast<qint64>(c.frame.size()));
      socket.waitForBytesWritten(1000);
      // The instance closes without an answer.
      const bool closed = socket.waitForDisconnected(3000) || socket.state() == QLocalSocket::UnconnectedState;
      return std::string(closed ? "closed" : "still open") + (socket.readAll().isEmpty() ? "" : " with an answer");
    });
    std::optional<InstanceMessage> got = Receive(primary, 1500);
    EXPECT_FALSE(got);
    // Keep the loop turning until the peer has seen the close.
    while (peer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
    EXPECT_EQ(peer.get(), "closed");
  }
  auto later = std::async(std::launch::async, [&] {
    SingleInstance second(folder_);
    std::string why;
    return second.Start(InstanceMessage::Reopen(), 1000, &why);
  });
  EXPECT_TRUE(Receive(primary, 5000));
  EXPECT_EQ(later.get(), SingleInstance::Role::kForwarded);
}

// A burst of starts while the instance's main thread is busy (here: not
// running its loop at all): every start is answered at once, none becomes
// a second instance, and every link arrives once the loop runs again.
TEST_F(SingleInstanceTest, ABurstOfStartsIsAnsweredWhileTheMainThreadIsBusy) {
  SingleInstance primary(folder_);
  std::string error;
  ASSERT_EQ(primary.Start(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kPrimary) << error;
  constexpr int kStarts = 20;
  std::vector<std::future<std::pair<SingleInstance::Role, std::string>>> starts;
  for (int i = 0; i < kStarts; ++i) {
    starts.push_back(std::async(std::launch::async, [this, i] {
      SingleInstance later(folder_);
      std::string why;
      const SingleInstance::Role role =
          later.Start(InstanceMessage::Link("zorvex://roomID(" + std::to_string(i) + ")"), 60000, &why);
      return std::make_pair(role, why);
    }));
  }
  // Generous for a loaded machine; the main thread meanwhile runs no loop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  int answered = 0;
  for (auto& start : starts) answered += start.wait_until(until) == std::future_status::ready;
  EXPECT_EQ(answered, kStarts) << "starts answered while the main thread was busy";
  std::set<std::string> links;
  const auto receive_until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  primary.SetReceiver([&](const InstanceMessage& m) { links.insert(m.link); });
  while (links.size() < kStarts && std::chrono::steady_clock::now() < receive_until) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  for (auto& start : starts) {
    const auto [role, why] = start.get();
    EXPECT_EQ(role, SingleInstance::Role::kForwarded) << why;
  }
  EXPECT_EQ(links.size(), static_cast<size_t>(kStarts));
}

// A start that finds the lock held by another start on its way to
// listening waits for it and hands over to it; one that waits out its
// whole time gives up (never becoming a second instance). An instance that
// stops listening lets the next start become the instance.
TEST_F(SingleInstanceTest, AStartWaitsForTheOneStartingAndNeverBecomesASecond) {
  SingleInstance starting(folder_);
  std::string error;
  ASSERT_EQ(starting.Begin(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kPrimary) << error;

  SingleInstance impatient(folder_);
  std::string why;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(impatient.Start(InstanceMessage::Link("zorvex://roomID(1)"), 300, &why),
            SingleInstance::Role::kNotTaken);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
  EXPECT_NE(why.find("instance.lock"), std::string::npos) << why;

  // The later start tells each try that failed: the instance starts to
  // listen once that start has found the lock held.
  g_found_lock_held.store(false);
  zvshell::SetHandOverRetryObserverForTesting([](const std::string& why) {
    if (why.find("another start held") != std::string::npos) g_found_lock_held.store(true);
  });
  std::promise<void> began;
  auto patient = std::async(std::launch::async, [&] {
    SingleInstance later(folder_);
    std::string reason;
    began.set_value();
    return later.Start(InstanceMessage::Link("zorvex://roomID(2)"), 60000, &reason);
  });
  began.get_future().wait();
  const bool found_held = qt_test::SpinUntil([] { return g_found_lock_held.load(); }, std::chrono::seconds(20));
  ASSERT_TRUE(starting.Listen(&error)) << error;
  std::optional<InstanceMessage> got = Receive(starting, 60000);
  EXPECT_EQ(patient.get(), SingleInstance::Role::kForwarded);
  EXPECT_TRUE(found_held) << "the later start never found the lock held";
  ASSERT_TRUE(got);
  EXPECT_EQ(got->link, "zorvex://roomID(2)");

  starting.StopListening();
  SingleInstance next(folder_);
  EXPECT_EQ(next.Start(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kPrimary) << error;
}

// An instance that takes the connection but never answers (stopped, or
// hung): the start gives up after its time, and does not become a second
// instance beside it.
TEST_F(SingleInstanceTest, AStartToAnInstanceThatNeverAnswersGivesUp) {
  const std::string path = folder_ + "/instance";
  const int fd = BindInstanceSocket(true);  // connections wait in the queue, unanswered
  ASSERT_GE(fd, 0);
  SingleInstance later(folder_);
  std::string why;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(later.Start(InstanceMessage::Link("zorvex://roomID(1)"), 300, &why), SingleInstance::Role::kNotTaken);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
  EXPECT_NE(why.find("did not take the link"), std::string::npos) << why;
  EXPECT_TRUE(fs::exists(path)) << "the running instance's socket was replaced";
  ::close(fd);
}

TEST_F(SingleInstanceTest, UnusableFolderIsReportedNotHung) {
  std::string error;
  SingleInstance in_a_file("/dev/null/zorvex");
  EXPECT_EQ(in_a_file.Start(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kFailed);
  EXPECT_NE(error.find("/dev/null/zorvex"), std::string::npos) << error;
  SingleInstance too_long(folder_ + "/" + std::string(200, 'x'));
  EXPECT_EQ(too_long.Start(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kFailed);
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

// Runs the application's own loop (quit requests take effect only there)
// until it ends, or fails it after `limit_ms`.
int RunApplication(int limit_ms) {
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    ADD_FAILURE() << "the loop did not end";
    QCoreApplication::exit(1);
  });
  watchdog.start(limit_ms);
  return QApplication::exec();
}

// A window that refuses to close until it is allowed to.
class StubbornWindow : public QWidget {
 public:
  bool may_close = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (may_close) {
      event->accept();
    } else {
      event->ignore();
    }
  }
};

// Once quitting has begun, however it began, a later start is not told
// "ok" by the ending instance (which would take its link into its
// shutdown): it finds nobody and becomes the next program, even before
// the ending one's own StopListening. What was taken before is acted on.
TEST_F(SingleInstanceTest, AStartAfterQuittingBeganBecomesTheNextProgram) {
  struct Case {
    const char* name;
    std::function<void()> quit;
  };
  std::unique_ptr<QWidget> window;
  const std::vector<Case> cases = {
      {"quit() on the main thread", [] { QCoreApplication::quit(); }},
      {"quit asked from another thread",
       [] {
         std::thread([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); }).join();
       }},
      {"the last window closed",
       [&window] {
         window = std::make_unique<QWidget>();
         window->show();
         QTimer::singleShot(0, window.get(), &QWidget::close);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SingleInstance primary(folder_);
    std::string error;
    ASSERT_EQ(primary.Start(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kPrimary) << error;
    primary.StopListeningOnQuit();
    std::vector<std::string> got;
    primary.SetReceiver([&](const InstanceMessage& m) { got.push_back(m.link); });
    {
      SingleInstance before(folder_);
      ASSERT_EQ(before.Begin(InstanceMessage::Link("zorvex://roomID(1)"), 1000, &error),
                SingleInstance::Role::kForwarded)
          << error;
    }
    QTimer::singleShot(0, c.quit);
    EXPECT_EQ(RunApplication(5000), 0);
    window.reset();

    SingleInstance after(folder_);
    EXPECT_EQ(after.Begin(InstanceMessage::Link("zorvex://roomID(2)"), 1000, &error), SingleInstance::Role::kPrimary)
        << error;
    primary.StopListening();
    EXPECT_EQ(got, std::vector<std::string>{"zorvex://roomID(1)"});
  }
}

// A quit a window refuses leaves the program running, and it stays the
// instance: a start then is handed over as before; once a quit is carried
// out, the next start becomes the next program.
TEST_F(SingleInstanceTest, ARefusedQuitKeepsTheInstance) {
  SingleInstance primary(folder_);
  std::string error;
  ASSERT_EQ(primary.Start(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kPrimary) << error;
  primary.StopListeningOnQuit();
  StubbornWindow window;
  window.show();
  std::future<SingleInstance::Role> during;
  std::vector<std::string> got;
  primary.SetReceiver([&](const InstanceMessage& m) {
    got.push_back(m.link);
    window.may_close = true;
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  });
  QTimer::singleShot(0, [&] {
    QCoreApplication::quit();  // refused: the window stays
    during = std::async(std::launch::async, [this] {
      SingleInstance later(folder_);
      std::string why;
      return later.Begin(InstanceMessage::Link("zorvex://roomID(3)"), 2000, &why);
    });
  });
  EXPECT_EQ(RunApplication(5000), 0);
  ASSERT_TRUE(during.valid());
  EXPECT_EQ(during.get(), SingleInstance::Role::kForwarded);
  EXPECT_EQ(got, std::vector<std::string>{"zorvex://roomID(3)"});
  EXPECT_FALSE(window.isVisible());

  SingleInstance next(folder_);
  EXPECT_EQ(next.Begin(InstanceMessage::Link("zorvex://roomID(4)"), 1000, &error), SingleInstance::Role::kPrimary)
      << error;
}

}  // namespace
}  // namespace zvshell
