// The device id with and without a keyring. Without one (a private session
// bus with no secret service behind it, as on a desktop without a keyring
// daemon) the id must come from the private file, stay the same across
// restarts and not be made anew on every failing keyring call. With one (a
// real gnome-keyring-daemon on the private bus) the id lives in the keyring
// and survives both a restart of the program and of the keyring.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/analytics/device_id.h"
#include "app/analytics/late_libraries.h"
#include "test_folder.h"

namespace analytics {
namespace {

// A session bus of its own (dbus-daemon), its address set for this process
// while the object lives; the previous address comes back afterwards. It
// starts no service on demand (the installed session services would start a
// keyring daemon of the machine's): what serves on it is the test's choice.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    config_ = folder_.path() + "/session.conf";
    {
      std::ofstream conf(config_);
      conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:dir="
           << folder_.path()
           << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n";
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test killed on its time-out takes its bus along
      ::dup2(out[1], STDOUT_FILENO);
      const std::string config_arg = "--config-file=" + config_;
      ::execl("/usr/bin/dbus-daemon", "dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    char buf[512];
    while (address_.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      address_.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (!address_.empty() && address_.back() == '\n') address_.pop_back();
    if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateSessionBus() {
    if (had_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_.c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return !address_.empty(); }

 private:
  analyticstest::TempFolder folder_;
  std::string config_;
  pid_t pid_ = -1;
  std::string address_, saved_;
  bool had_ = false;
};

// One private bus for the whole suite: the process's shared connection to a
// session bus outlives a bus that goes away, so every test here keeps the
// same bus and only the secret service behind it comes and goes.
class DeviceIdOnPrivateBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bus_ = new PrivateSessionBus; }
  static void TearDownTestSuite() {
    DeviceId::ResetCacheForTest();
    delete bus_;
    bus_ = nullptr;
  }
  void SetUp() override {
    if (!bus_->ok()) GTEST_SKIP() << "dbus-daemon did not start";
  }
  static PrivateSessionBus* bus_;
};
PrivateSessionBus* DeviceIdOnPrivateBus::bus_ = nullptr;

TEST_F(DeviceIdOnPrivateBus, WithoutASecretServiceTheFileKeepsOneIdAndTheProcessCachesIt) {
  analyticstest::TempFolder dir;
  const std::string file = dir.path() + "/device-id";

  // First calls from several threads at once: one id for all of them.
  DeviceId::ResetCacheForTest();
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s, &file] { s = DeviceId::Get(file); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
  const std::string first = seen[0];
  ASSERT_EQ(first.size(), 36u);

  // A restart (a new process: an empty cache) reads the same id back.
  DeviceId::ResetCacheForTest();
  EXPECT_EQ(DeviceId::Get(file), first);

  // The keyring keeps failing: the process answers its cached id, not a
  // new one, even when the file has gone meanwhile.
  std::filesystem::remove(file);
  EXPECT_EQ(DeviceId::Get(file), first);
  DeviceId::ResetCacheForTest();
}

// The keyring's library is opened by the first read; without it the id
// lives in its file and stays the same across restarts.
TEST_F(DeviceIdOnPrivateBus, WithoutTheKeyringsLibraryTheIdLivesInItsFile) {
  analyticstest::TempFolder dir;
  const std::string file = dir.path() + "/device-id";
  ::setenv("ZORVEX_TEST_LIBSECRET", (dir.path() + "/libnone.so.0").c_str(), 1);
  ResetLateLibrariesForTest();
  DeviceId::ResetCacheForTest();
  const std::string first = DeviceId::Get(file);
  ASSERT_EQ(first.size(), 36u);
  EXPECT_TRUE(std::filesystem::exists(file));
  DeviceId::ResetCacheForTest();
  EXPECT_EQ(DeviceId::Get(file), first);
  ::unsetenv("ZORVEX_TEST_LIBSECRET");
  ResetLateLibrariesForTest();
  DeviceId::ResetCacheForTest();
}

// A gnome-keyring-daemon serving secrets on the current session bus, its
// keyrings kept in `data_home`, unlocked with a password on its standard
// input (as a login would). Ready once the secret service's name is owned.
class KeyringDaemon {
 public:
  KeyringDaemon(const std::string& data_home, const std::string& runtime_dir) {
    if (::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) return;
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(in[0], STDIN_FILENO);
      ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
      ::execl("/usr/bin/gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
              "--components=secrets", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    static const char kPassword[] = "login-password";
    const bool written = ::write(in[1], kPassword, sizeof kPassword - 1) == static_cast<ssize_t>(sizeof kPassword - 1);
    ::close(in[1]);
    ready_ = written && WaitForName("org.freedesktop.secrets", 10000);
  }
  ~KeyringDaemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }

 private:
  // Waits on the bus's own name-owner signal, not by asking in a loop.
  static bool WaitForName(const char* name, int timeout_ms) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    bool seen = false;
    // A connection of its own, so that closing it leaves libsecret's alone.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    GDBusConnection* bus =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, nullptr)
                : nullptr;
    if (bus) {
      GMainLoop* loop = g_main_loop_new(context, FALSE);
      struct Wait {
        GMainLoop* loop;
        bool* seen;
      } wait{loop, &seen};
      const guint watch = g_bus_watch_name_on_connection(
          bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
          +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            *w->seen = true;
            g_main_loop_quit(w->loop);
          },
          nullptr, &wait, nullptr);
      GSource* timeout = g_timeout_source_new(static_cast<guint>(timeout_ms));
      g_source_set_callback(
          timeout, +[](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
          },
          loop, nullptr);
      g_source_attach(timeout, context);
      g_main_loop_run(loop);
      g_source_destroy(timeout);
      g_source_unref(timeout);
      g_bus_unwatch_name(watch);
      g_main_loop_unref(loop);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return seen;
  }

  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST_F(DeviceIdOnPrivateBus, WithAKeyringTheIdLivesThereAndSurvivesRestartsOfTheProgramAndTheKeyring) {
  if (::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) GTEST_SKIP() << "gnome-keyring is not installed";
  analyticstest::TempFolder dir;
  const std::string data_home = dir.path() + "/data";
  const std::string runtime = dir.path() + "/run";
  std::filesystem::create_directories(data_home);
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::string file = dir.path() + "/device-id";

  std::string first;
  {
    KeyringDaemon keyring(data_home, runtime);
    ASSERT_TRUE(keyring.ready()) << "gnome-keyring-daemon did not serve secrets";
    DeviceId::ResetCacheForTest();
    first = DeviceId::Get(file);
    ASSERT_EQ(first.size(), 36u);
    // The keyring holds it: the private file is only the fall-back.
    EXPECT_FALSE(std::filesystem::exists(file));

    // A restart of the program reads it back from the keyring.
    DeviceId::ResetCacheForTest();
    EXPECT_EQ(DeviceId::Get(file), first);
  }
  // The keyring daemon restarts (a new login): its stored keyring still
  // holds the id, and no file was needed for it.
  {
    KeyringDaemon keyring(data_home, runtime);
    ASSERT_TRUE(keyring.ready()) << "gnome-keyring-daemon did not serve secrets again";
    DeviceId::ResetCacheForTest();
    EXPECT_EQ(DeviceId::Get(file), first);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  DeviceId::ResetCacheForTest();
}

}  // namespace
}  // namespace analytics
