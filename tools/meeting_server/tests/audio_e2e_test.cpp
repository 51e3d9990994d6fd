// A voice end to end: two headless drivers in one room of the loopback
// meeting service, alice speaking a tone phrase from a WAV file through the
// real audio device (file/tone sound devices), bob playing into a WAV file.
// Bob's recording must hold alice's phrase: the note-by-note spectra of the
// two are cross-correlated, and at the best lag the phrase's own notes must
// stand above the other notes' frequencies by a floor. Run without loss and
// with 5 % and 10 % of the media units dropped by the media server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/meeting_server/tests/room_drivers.h"

namespace {

constexpr int kRate = 16000;
constexpr int kNoteMs = 120;
// Notes of the phrase, in Hz; distinct enough to tell apart after coding.
constexpr double kNotes[] = {440, 660, 880, 550, 990, 330, 770, 1100, 495, 620, 935, 385, 1210, 700, 515, 825};
constexpr int kNoteCount = sizeof(kNotes) / sizeof(kNotes[0]);
constexpr int kFrameMs = 20;  // analysis frame

void Put16(std::string* s, uint16_t v) { s->append({static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}); }
void Put32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& pcm) {
  std::string out = "RIFF";
  Put32(&out, 36 + static_cast<uint32_t>(pcm.size() * 2));
  out += "WAVEfmt ";
  Put32(&out, 16);
  Put16(&out, 1);
  Put16(&out, 1);
  Put32(&out, kRate);
  Put32(&out, kRate * 2);
  Put16(&out, 2);
  Put16(&out, 16);
  out += "data";
  Put32(&out, static_cast<uint32_t>(pcm.size() * 2));
  out.append(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
  std::ofstream f(path, std::ios::binary);
  f << out;
  return static_cast<bool>(f);
}

// The first channel of a 16-bit PCM WAV file and its rate; empty on a
// malformed file.
std::vector<double> ReadWav(const std::string& path, int* rate) {
  // Read in one piece: a character-by-character read of a recording of
  // several seconds was most of the analysis' time in the sanitizer build.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::string d;
  if (f) {
    d.resize(static_cast<size_t>(std::max<std::streamoff>(0, f.tellg())));
    f.seekg(0);
    if (!f.read(d.data(), static_cast<std::streamsize>(d.size()))) d.resize(static_cast<size_t>(f.gcount()));
  }
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, d.data() + at, 4);
    return v;
  };
  if (d.size() < 12 || d.compare(0, 4, "RIFF") != 0) return {};
  int channels = 0;
  for (size_t at = 12; at + 8 <= d.size();) {
    const std::string id = d.substr(at, 4);
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (id == "fmt " && body + 16 <= d.size()) {
      channels = static_cast<uint8_t>(d[body + 2]);
      *rate = static_cast<int>(u32(body + 4));
    } else if (id == "data" && channels > 0) {
      const size_t n = std::min<size_t>(size, d.size() - body) / 2;
      std::vector<double> out;
      out.reserve(n / channels);
      for (size_t i = 0; i + channels <= n; i += channels) {
        int16_t s;
        std::memcpy(&s, d.data() + body + 2 * i, 2);
        out.push_back(s);
      }
      return out;
    }
    at = body + size + (size & 1);
  }
  return {};
}

// The phrase: the notes, each with a short fade so that the encoder and the
// noise suppressor see speech-like onsets.
std::vector<int16_t> Phrase() {
  std::vector<int16_t> pcm;
  const int n = kRate * kNoteMs / 1000;
  for (double hz : kNotes) {
    for (int i = 0; i < n; ++i) {
      const double fade = std::min(1.0, std::min(i, n - i) / 160.0);
      pcm.push_back(static_cast<int16_t>(12000 * fade * std::sin(2 * M_PI * hz * i / kRate)));
    }
  }
  return pcm;
}

// What a microphone says: `silence_s` seconds of silence, then the phrase
// `times` times, each followed by a second's pause.
std::vector<int16_t> Spoken(const std::vector<int16_t>& phrase, int silence_s, int times) {
  std::vector<int16_t> pcm(static_cast<size_t>(kRate) * silence_s, 0);
  for (int i = 0; i < times; ++i) {
    pcm.insert(pcm.end(), phrase.begin(), phrase.end());
    pcm.insert(pcm.end(), kRate, 0);
  }
  return pcm;
}

double Goertzel(const std::vector<double>& x, size_t from, size_t count, double hz, int rate) {
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + count && i < x.size(); ++i) {
    const double s = x[i] + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2);
}

// Per analysis frame, the energy at each note's frequency.
std::vector<std::vector<double>> Features(const std::vector<double>& x, int rate) {
  const size_t frame = static_cast<size_t>(rate * kFrameMs / 1000);
  std::vector<std::vector<double>> out;
  for (size_t at = 0; at + frame <= x.size(); at += frame) {
    std::vector<double> f(kNoteCount);
    for (int k = 0; k < kNoteCount; ++k) f[k] = std::sqrt(Goertzel(x, at, frame, kNotes[k], rate));
    out.push_back(f);
  }
  return out;
}

struct Match {
  double correlation = 0;  // normalised, at the best lag
  double snr_db = 0;       // the notes' own frequencies against the others', at that lag
  double whole = 0;        // the phrase compared whole at its best lag, for the log
};

// The notes' features laid flat with their mean taken off, so that a dot
// product of two of them is a covariance.
std::vector<double> Centred(const std::vector<const std::vector<double>*>& frames) {
  std::vector<double> out;
  for (const std::vector<double>* f : frames) out.insert(out.end(), f->begin(), f->end());
  double mean = 0;
  for (double x : out) mean += x;
  mean /= static_cast<double>(out.size());
  for (double& x : out) x -= mean;
  return out;
}

double Correlation(const std::vector<double>& p, const std::vector<double>& h) {
  double ph = 0, pp = 0, hh = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    ph += p[i] * h[i];
    pp += p[i] * p[i];
    hh += h[i] * h[i];
  }
  return pp > 0 && hh > 0 ? ph / std::sqrt(pp * hh) : 0;
}

// Where the phrase is in `heard`, and how much of it came through. The
// phrase is first placed whole at its best lag; then each note may sit up
// to kSlipFrames from where the note before it ended. A loaded machine's
// playback can stall or skip a few tens of milliseconds between notes, and
// that moves the rest of the phrase without spoiling a note: what is
// measured is whether the notes came through, not the playback's timing.
// Garbled or missing sound still finds no note to line up with.
constexpr int kSlipFrames = 3;

Match FindPhrase(const std::vector<std::vector<double>>& phrase, const std::vector<std::vector<double>>& heard) {
  Match best;
  if (heard.size() < phrase.size() + 2 * kSlipFrames) return best;
  auto frames = [](const std::vector<std::vector<double>>& v, size_t from, size_t n) {
    std::vector<const std::vector<double>*> out;
    for (size_t i = from; i < from + n; ++i) out.push_back(&v[i]);
    return out;
  };
  const std::vector<double> p = Centred(frames(phrase, 0, phrase.size()));
  size_t best_lag = 0;
  double best_whole = -1;
  for (size_t lag = 0; lag + phrase.size() <= heard.size(); ++lag) {
    const double c = Correlation(p, Centred(frames(heard, lag, phrase.size())));
    if (c > best_whole) {
      best_whole = c;
      best_lag = lag;
    }
  }
  // Note by note from that lag, each at its best slip from the last.
  const size_t per_note = kNoteMs / kFrameMs;
  std::vector<size_t> starts;
  std::vector<const std::vector<double>*> aligned;
  long at = static_cast<long>(best_lag);
  for (int k = 0; k < kNoteCount; ++k) {
    const std::vector<double> note = Centred(frames(phrase, k * per_note, per_note));
    long chosen = at;
    double chosen_c = -2;
    for (long slip = -kSlipFrames; slip <= kSlipFrames; ++slip) {
      const long from = at + slip;
      if (from < 0 || static_cast<size_t>(from) + per_note > heard.size()) continue;
      const double c = Correlation(note, Centred(frames(heard, static_cast<size_t>(from), per_note)));
      if (c > chosen_c) {
        chosen_c = c;
        chosen = from;
      }
    }
    starts.push_back(static_cast<size_t>(chosen));
    for (size_t j = 0; j < per_note; ++j) aligned.push_back(&heard[static_cast<size_t>(chosen) + j]);
    at = chosen + static_cast<long>(per_note);
  }
  // The note-by-note path is chosen greedily, so it can miss the whole
  // phrase's own alignment; that alignment is always a fair answer too.
  best.correlation = std::max(best_whole, Correlation(p, Centred(aligned)));
  // Each note's middle frames: its own frequency against the others'.
  double own = 0, other = 0;
  for (int k = 0; k < kNoteCount; ++k) {
    for (size_t j = 1; j + 1 < per_note; ++j) {
      const std::vector<double>& f = heard[starts[k] + j];
      for (int m = 0; m < kNoteCount; ++m) (m == k ? own : other) += f[m] * f[m] / (m == k ? 1 : kNoteCount - 1);
    }
  }
  best.snr_db = other > 0 ? 10 * std::log10(own / other) : 99;
  best.whole = best_whole;
  return best;
}

// The measure itself: a stall or a skip between notes costs little, but the
// notes out of order, or noise, must not pass for the phrase.
TEST(PhraseMatchTest, StallsBetweenNotesAreForgivenButNotOtherNotesOrNoise) {
  const std::vector<int16_t> phrase = Phrase();
  const size_t note = kRate * kNoteMs / 1000;
  auto notes = [&](int from, int to) {
    return std::vector<double>(phrase.begin() + from * note, phrase.begin() + to * note);
  };
  auto append = [](std::vector<double>* to, const std::vector<double>& what) {
    to->insert(to->end(), what.begin(), what.end());
  };
  const std::vector<double> silence(kRate / 2, 0.0);
  const std::vector<double> said(phrase.begin(), phrase.end());
  const std::vector<std::vector<double>> p = Features(said, kRate);

  // 60 ms of silence after the fifth note, 40 ms lost in the eleventh.
  std::vector<double> stalled = silence;
  append(&stalled, notes(0, 5));
  append(&stalled, std::vector<double>(kRate * 60 / 1000, 0.0));
  append(&stalled, notes(5, 10));
  std::vector<double> eleventh = notes(10, 11);
  eleventh.erase(eleventh.begin() + note / 3, eleventh.begin() + note / 3 + kRate * 40 / 1000);
  append(&stalled, eleventh);
  append(&stalled, notes(11, kNoteCount));
  append(&stalled, silence);
  const Match m = FindPhrase(p, Features(stalled, kRate));
  EXPECT_GT(m.correlation, 0.9) << "whole " << m.whole;
  EXPECT_GT(m.snr_db, 15.0);

  std::vector<double> reversed = silence;
  for (int k = kNoteCount; k > 0; --k) append(&reversed, notes(k - 1, k));
  append(&reversed, silence);
  EXPECT_LT(FindPhrase(p, Features(reversed, kRate)).correlation, 0.5);

  std::vector<double> noise = silence;
  uint32_t x = 12345;
  for (size_t i = 0; i < phrase.size(); ++i) {
    x = x * 1664525 + 1013904223;
    noise.push_back(static_cast<double>(static_cast<int32_t>(x) >> 18));
  }
  append(&noise, silence);
  EXPECT_LT(FindPhrase(p, Features(noise, kRate)).correlation, 0.5);
}

// How long the listener keeps playing after he saw the speaker leave: her
// last units may still be on their way, repaired or waiting in the jitter
// buffer (a few hundred milliseconds at most).
constexpr std::chrono::milliseconds kLastSoundMs{1000};

// The loopback service with room 102 and the drivers' command lines.
class AudioRoom : public ::testing::Test {
 protected:
  void StartService(int loss) {
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/zorvex-audio-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::vector<std::string> args = meetingserver::RoomServiceArgs(&front_, loss, 40, false);
    ASSERT_TRUE(server_.Start(ZORVEX_MEETING_SERVER_EXE, args)) << server_.output();
  }
  void TearDown() override {
    EXPECT_EQ(server_.Stop(), 0) << server_.output();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::vector<std::string> Driver(const std::string& user, const std::vector<std::string>& extra) {
    return meetingserver::RoomDriverArgs(front_, user, extra);
  }

  // How well the phrase turned up in the recording.
  static Match Heard(const std::vector<int16_t>& phrase, const std::string& speaker_file) {
    int rate = 0;
    const std::vector<double> heard = ReadWav(speaker_file, &rate);
    EXPECT_GT(rate, 0);
    EXPECT_GT(heard.size(), static_cast<size_t>(rate) * 3) << "recorded less than 3 s";
    if (rate <= 0) return {};
    std::vector<double> said(phrase.begin(), phrase.end());
    return FindPhrase(Features(said, kRate), Features(heard, rate));
  }

  meetingserver::ServerProcess server_;
  std::string dir_;
  uint16_t front_ = 0;
};

// A loss rate and the correlation the phrase must reach through it. Without
// loss the phrase comes through nearly whole (0.95 measured). With loss the
// decoder's concealment and the repair keep it recognisable: 0.83 to 0.95
// measured at 5 % and 10 % on a quiet machine, but on a loaded two-core
// machine units that arrive too late to be played count as lost on top of
// the dropped ones (0.76 seen at 5 %). Noise or notes out of order measure
// below 0.1, so the floors still tell a phrase from no phrase.
struct LossCase {
  int loss;
  double min_correlation;
};

class AudioE2ETest : public AudioRoom, public ::testing::WithParamInterface<LossCase> {
 protected:
  void SetUp() override { StartService(GetParam().loss); }
};

TEST_P(AudioE2ETest, BobHearsAlicesPhrase) {
  // Silence while both enter, then the phrase three times with pauses: the
  // best of them is searched for in bob's recording.
  const std::vector<int16_t> phrase = Phrase();
  const std::string mic_file = dir_ + "/alice.wav";
  const std::string speaker_file = dir_ + "/bob.wav";
  ASSERT_TRUE(WriteWav(mic_file, Spoken(phrase, 4, 3)));

  // Bob listens until alice is gone and her last sound had time to reach
  // his loudspeaker, then is told to leave; his own stay only bounds him.
  meetingserver::ServerProcess alice;
  meetingserver::ServerProcess bob;
  ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE, Driver("bob", {"--wait-user", "1001", "--speaker", speaker_file,
                                                                "--stay", "60000"})))
      << bob.output();
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE, Driver("alice", {"--wait-user", "1002", "--mic", mic_file,
                                                                    "--mic-on", "1", "--stay", "12000"})))
      << alice.output();
  ASSERT_EQ(alice.WaitExit(60000), 0) << alice.output() << server_.output();
  ASSERT_TRUE(bob.WaitFor("user 1001 offline", 30000)) << bob.output() << server_.output();
  std::this_thread::sleep_for(kLastSoundMs);
  ASSERT_EQ(bob.Stop(), 0) << bob.output() << server_.output();

  const Match m = Heard(phrase, speaker_file);
  std::printf("loss %d%%: correlation %.2f (whole %.2f), note SNR %.1f dB\n", GetParam().loss, m.correlation, m.whole,
              m.snr_db);
  EXPECT_GE(m.correlation, GetParam().min_correlation);
  EXPECT_GT(m.snr_db, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Loss, AudioE2ETest,
                         ::testing::Values(LossCase{0, 0.82}, LossCase{5, 0.7}, LossCase{10, 0.6}),
                         [](const ::testing::TestParamInfo<LossCase>& info) {
                           return "Percent" + std::to_string(info.param.loss);
                         });

// Bob comes into the room only after alice is in it: alice opens her
// microphone at once (kAfter), or as soon as she sees bob arrive, while his
// start-up is still going on (kWhileEntering). Either way the room's user
// list or the state notice tells bob her microphone is open, and he must
// hear her.
enum class Late { kAfter, kWhileEntering };

class LateAudioE2ETest : public AudioRoom, public ::testing::WithParamInterface<Late> {
 protected:
  void SetUp() override { StartService(0); }
};

TEST_P(LateAudioE2ETest, BobEnteringLateHearsAlicesPhrase) {
  // The phrase again and again: bob hears whichever ones come after he
  // entered, however long that took.
  const std::vector<int16_t> phrase = Phrase();
  const std::string mic_file = dir_ + "/alice.wav";
  const std::string speaker_file = dir_ + "/bob.wav";
  ASSERT_TRUE(WriteWav(mic_file, Spoken(phrase, 0, 8)));

  // Alice speaks until bob has left: she is told to leave then, her own
  // stay only bounds her.
  std::vector<std::string> alice_args = {"--mic", mic_file, "--mic-on", "1", "--stay", "90000"};
  if (GetParam() == Late::kWhileEntering) alice_args.insert(alice_args.begin(), {"--wait-user", "1002"});
  meetingserver::ServerProcess alice;
  meetingserver::ServerProcess bob;
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE, Driver("alice", alice_args))) << alice.output();
  // kAfter: her microphone is open before bob starts; kWhileEntering: she
  // is in the room and waits for him.
  const std::string before_bob = GetParam() == Late::kAfter ? "step mic 0" : "entered room 102";
  ASSERT_TRUE(alice.WaitFor(before_bob, 60000)) << alice.output() << server_.output();
  ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE, Driver("bob", {"--wait-user", "1001", "--speaker", speaker_file,
                                                                "--stay", "9000"})))
      << bob.output();
  ASSERT_EQ(bob.WaitExit(60000), 0) << bob.output() << server_.output();
  ASSERT_EQ(alice.Stop(), 0) << alice.output() << server_.output();

  const Match m = Heard(phrase, speaker_file);
  std::printf("late bob: correlation %.2f (whole %.2f), note SNR %.1f dB\n", m.correlation, m.whole, m.snr_db);
  EXPECT_GT(m.correlation, 0.6);
  EXPECT_GT(m.snr_db, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Timing, LateAudioE2ETest, ::testing::Values(Late::kAfter, Late::kWhileEntering),
                         [](const ::testing::TestParamInfo<Late>& info) {
                           return std::string(info.param == Late::kAfter ? "MicrophoneOpenedBefore"
                                                                         : "MicrophoneOpenedWhileEntering");
                         });

}  // namespace
