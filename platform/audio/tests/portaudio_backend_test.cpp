#include "platform/audio/portaudio_backend.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/tests/sound_server.h"

namespace platform::audio {
namespace {

// PortAudio's JACK host lists each JACK client with ports as one device;
// the dummy driver's "system" client is the sound card.
int FindJackSystem(const PortAudioBackend& backend) {
  for (int i = 0; i < backend.DeviceCount(); ++i) {
    AudioDeviceInfo info;
    if (backend.GetDeviceInfo(i, &info) && info.name == "system" &&
        backend.HostApiName(i).find("JACK") != std::string::npos)
      return i;
  }
  return -1;
}

// A test process killed before its tear-down (a sanitizer's report, a
// time-out) must not leave its sound server running: a child starts one
// and ends without its destructors, as such a process would; true when the
// server ended within 10 s. Skips when the server does not start here. The
// server's own folder, if it has one, is removed afterwards.
template <typename Server>
void ExpectServerEndsWithAProcessKilledBeforeItsTearDown(const char* what) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    Server server;
    const pid_t started = server.Start() ? server.pid() : -1;
    char folder[256] = {};
    if constexpr (requires { server.folder(); }) snprintf(folder, sizeof folder, "%s", server.folder().c_str());
    (void)!write(fds[1], &started, sizeof started);
    (void)!write(fds[1], folder, sizeof folder);
    _exit(0);
  }
  close(fds[1]);
  pid_t server = -1;
  char folder[256] = {};
  const bool told = read(fds[0], &server, sizeof server) == static_cast<ssize_t>(sizeof server) &&
                    read(fds[0], folder, sizeof folder) == static_cast<ssize_t>(sizeof folder);
  close(fds[0]);
  struct RemoveFolder {
    const char* path;
    ~RemoveFolder() {
      std::error_code ec;
      if (path[0] != 0) std::filesystem::remove_all(path, ec);
    }
  } remove_folder{folder};
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(told) << "the child did not say whether its " << what << " started";
  if (server < 0) GTEST_SKIP() << what << " does not start here";
  // The server is not this process's child: its end shows on a process
  // file descriptor (or it is gone already).
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, server, 0));
  if (fd < 0) {
    EXPECT_EQ(errno, ESRCH);
    return;
  }
  pollfd p{fd, POLLIN, 0};
  const int ready = poll(&p, 1, 10000);
  close(fd);
  if (ready != 1) kill(server, SIGKILL);
  EXPECT_EQ(ready, 1) << what << " " << server << " outlived the process that started it";
}

TEST(PortAudioBackend, JackDummyServerEndsWithAProcessKilledBeforeItsTearDown) {
  ExpectServerEndsWithAProcessKilledBeforeItsTearDown<zorvex_test::JackDummyServer>("jackd with the dummy driver");
}

TEST(PortAudioBackend, PulseNullServerEndsWithAProcessKilledBeforeItsTearDown) {
  ExpectServerEndsWithAProcessKilledBeforeItsTearDown<zorvex_test::PulseNullServer>("pulseaudio with a null sink");
}

TEST(PortAudioBackend, JackDummyDeviceOpensTenMillisecondStreams) {
  zorvex_test::JackDummyServer server;
  if (!server.Start()) GTEST_SKIP() << server.error();
  PortAudioBackend backend("zvpatest");
  ASSERT_TRUE(backend.Initialized());
  const int device = FindJackSystem(backend);
  ASSERT_GE(device, 0) << "PortAudio does not list the JACK server's system device";
  AudioDeviceInfo info;
  ASSERT_TRUE(backend.GetDeviceInfo(device, &info));
  EXPECT_EQ(info.max_input_channels, 2);
  EXPECT_EQ(info.max_output_channels, 2);
  EXPECT_TRUE(backend.IsFormatSupported(device, true, 2, 48000));
  EXPECT_FALSE(backend.IsFormatSupported(device, true, 2, 16000)) << "JACK runs at the server's rate only";

  std::mutex m;
  std::condition_variable cv;
  int captured = 0, played = 0;
  uint32_t capture_frames = 0;
  std::string error;
  auto capture = backend.OpenStream(device, true, 2, 48000, 480,
                                    [&](int16_t*, uint32_t frames) {
                                      std::lock_guard<std::mutex> hold(m);
                                      capture_frames = frames;
                                      ++captured;
                                      cv.notify_all();
                                    },
                                    &error);
  ASSERT_NE(capture, nullptr) << error;
  auto playback = backend.OpenStream(device, false, 2, 48000, 480,
                                     [&](int16_t* s, uint32_t frames) {
                                       std::fill(s, s + frames * 2, 0);
                                       std::lock_guard<std::mutex> hold(m);
                                       ++played;
                                       cv.notify_all();
                                     },
                                     &error);
  ASSERT_NE(playback, nullptr) << error;
  {
    std::unique_lock<std::mutex> hold(m);
    ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return captured >= 5 && played >= 5; }));
    EXPECT_EQ(capture_frames, 480u);
  }
  capture->Close();
  playback->Close();
}

// The desktop's usual path: PortAudio's ALSA host, ALSA's PulseAudio plugin
// (its "pulse" device), the server. The plugin's host periods need not be
// the engine's 10 ms: the engine must still get exactly 10 ms per callback in
// both directions at once, and the latency must stay a conversation's.
TEST(PortAudioBackend, PulseDeviceHandsTenMillisecondBuffersBothWays) {
  zorvex_test::PulseNullServer server;
  if (!server.Start()) GTEST_SKIP() << server.error();
  PortAudioBackend backend;
  ASSERT_TRUE(backend.Initialized());
  int device = -1;
  for (int i = 0; i < backend.DeviceCount() && device < 0; ++i) {
    AudioDeviceInfo info;
    if (backend.GetDeviceInfo(i, &info) && info.name == "pulse" && backend.HostApiName(i) == "ALSA") device = i;
  }
  if (device < 0) GTEST_SKIP() << "PortAudio lists no ALSA \"pulse\" device (ALSA's PulseAudio plugin is missing)";

  std::atomic<int> captured{0}, played{0}, odd_buffers{0};
  // The callbacks keep coming every 10 ms: one that lands between the
  // waiter's look and its wait is followed by the next.
  std::mutex counted_lock;
  std::condition_variable counted;
  std::string error;
  auto capture = backend.OpenStream(device, true, 2, 48000, 480,
                                    [&](int16_t*, uint32_t frames) {
                                      if (frames != 480) odd_buffers.fetch_add(1);
                                      captured.fetch_add(1);
                                      counted.notify_all();
                                    },
                                    &error);
  ASSERT_NE(capture, nullptr) << error;
  auto playback = backend.OpenStream(device, false, 2, 48000, 480,
                                     [&](int16_t* s, uint32_t frames) {
                                       std::fill(s, s + frames * 2, 0);
                                       if (frames != 480) odd_buffers.fetch_add(1);
                                       played.fetch_add(1);
                                       counted.notify_all();
                                     },
                                     &error);
  ASSERT_NE(playback, nullptr) << error;
  auto wait_for = [&](int capture_count, int play_count) {
    std::unique_lock<std::mutex> hold(counted_lock);
    return counted.wait_for(hold, std::chrono::seconds(20), [&] {
      return captured.load() >= capture_count && played.load() >= play_count;
    });
  };
  // Past the start (the plugin's buffers fill), then one second of audio.
  ASSERT_TRUE(wait_for(20, 20)) << "the streams did not run";
  const int capture_start = captured.load(), play_start = played.load();
  ASSERT_TRUE(wait_for(capture_start + 100, play_start + 100)) << "the streams stopped";
  EXPECT_EQ(odd_buffers.load(), 0) << "every callback carries 10 ms";
  // Whatever the plugin made of the request, the audio is not held back
  // beyond what a conversation tolerates.
  EXPECT_GT(capture->Latency(), 0.0);
  EXPECT_LE(capture->Latency(), 0.1);
  EXPECT_GT(playback->Latency(), 0.0);
  EXPECT_LE(playback->Latency(), 0.1);
  capture->Close();
  playback->Close();
}

TEST(PortAudioBackend, OpeningANonexistentDeviceFails) {
  PortAudioBackend backend;
  std::string error;
  EXPECT_EQ(backend.OpenStream(backend.DeviceCount() + 5, true, 1, 16000, 160, [](int16_t*, uint32_t) {}, &error),
            nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform::audio
