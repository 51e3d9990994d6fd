// Echo processing costs.
//
// BM_AecProcessorBlock runs one played and one captured 10 ms block through
// CWebRTCAECProcessor (reference queue, delay choice, module, and with
// noise suppression on the extra suppressor); BM_ApmAloneBlock makes the
// same module calls directly on the same blocks with the same settings
// (float conversion, reverse stream, stream delay, capture stream,
// conversion back). Argument: 0 echo cancellation only; 1 echo
// cancellation, gain control and noise suppression. With noise suppression
// on, the processor also runs its second suppressor, timed alone by
// BM_ExtraNoiseSuppressorBlock.
//
// BM_DelaySearch is one search of the echo-delay detector over a full
// window (10000 samples, 7000 shifts); BM_DelaySearchPlainLoop is the
// straightforward loop over all 8000 shifts with an integer division per
// product, the cost the detector would have without its exact-sum form.
#include <benchmark/benchmark.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudiofilter/aec/aec_pcm.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/echo_delay_detect.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/extra_noise_suppressor.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/webrtc_aec_processor.h"

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = kRate / 100;
constexpr int kSeconds = 4;

struct Signals {
  std::vector<int16_t> far, mic;
};

const Signals& TestSignals() {
  static const Signals s = [] {
    Signals out;
    std::mt19937 rng(1);
    std::normal_distribution<double> g(0.0, 2500.0);
    const size_t n = static_cast<size_t>(kRate) * kSeconds;
    out.far.resize(n);
    out.mic.resize(n);
    for (auto& v : out.far) v = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, g(rng))));
    for (size_t i = 0; i < n; ++i) {
      const double echo = i >= 800 ? 0.5 * out.far[i - 800] : 0.0;
      out.mic[i] = static_cast<int16_t>(echo + 0.1 * g(rng));
    }
    return out;
  }();
  return s;
}

void BM_AecProcessorBlock(benchmark::State& state) {
  const bool all = state.range(0) != 0;
  const Signals& s = TestSignals();
  waudio::CWebRTCAECProcessor aec;
  tWAVEFORMATEX cap{};
  cap.nSamplesPerSec = kRate;
  cap.nChannels = 1;
  waudio::NormalizePcm16(&cap);
  tWAVEFORMATEX ref = cap, out = cap;
  if (!aec.Init(&cap, &ref, &out)) {
    state.SkipWithError("init");
    return;
  }
  aec.SetAEC(1);
  if (all) {
    aec.SetAGC(1);
    aec.SetANS(1);
  }
  std::vector<int16_t> cleaned(kFrame);
  size_t at = 0;
  for (auto _ : state) {
    aec.ProcessSoundData(&s.far[at], kFrame);
    BOOL skip = FALSE;
    aec.ProcessCaptureData(&s.mic[at], kFrame, cleaned.data(), &skip);
    benchmark::DoNotOptimize(cleaned.data());
    at = at + 2 * kFrame <= s.far.size() ? at + kFrame : 0;
  }
}
BENCHMARK(BM_AecProcessorBlock)->Arg(0)->Arg(1);

void BM_ApmAloneBlock(benchmark::State& state) {
  const bool all = state.range(0) != 0;
  const Signals& s = TestSignals();
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(webrtc::Config()));
  apm->Initialize(kRate, kRate, kRate, webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono,
                  webrtc::AudioProcessing::kMono);
  webrtc::Config extra;
  extra.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  extra.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  extra.Set<webrtc::ExperimentalNs>(new webrtc::ExperimentalNs(false));
  apm->SetExtraOptions(extra);
  apm->high_pass_filter()->Enable(true);
  apm->echo_cancellation()->enable_drift_compensation(false);
  apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
  apm->echo_cancellation()->Enable(true);
  apm->echo_cancellation()->enable_metrics(true);
  if (all) {
    webrtc::GainControl* agc = apm->gain_control();
    agc->Enable(true);
    agc->set_mode(webrtc::GainControl::kAdaptiveAnalog);
    agc->set_analog_level_limits(0, 255);
    agc->set_target_level_dbfs(2);
    agc->set_compression_gain_db(7);
    agc->enable_limiter(true);
    apm->noise_suppression()->Enable(true);
    apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
  }
  std::vector<float> near(kFrame), far(kFrame), outf(kFrame);
  std::vector<int16_t> cleaned(kFrame);
  size_t at = 0;
  for (auto _ : state) {
    for (int i = 0; i < kFrame; ++i) {
      near[i] = s.mic[at + i] / 32768.0f;
      far[i] = s.far[at + i] / 32768.0f;
    }
    const float* far_ch[1] = {far.data()};
    apm->AnalyzeReverseStream(far_ch, kFrame, kRate, webrtc::AudioProcessing::kMono);
    apm->set_stream_delay_ms(20);
    const float* near_ch[1] = {near.data()};
    float* out_ch[1] = {outf.data()};
    apm->ProcessStream(near_ch, kFrame, kRate, webrtc::AudioProcessing::kMono, kRate, webrtc::AudioProcessing::kMono,
                       out_ch);
    for (int i = 0; i < kFrame; ++i) cleaned[i] = waudio::FloatToS16(outf[i]);
    benchmark::DoNotOptimize(cleaned.data());
    at = at + 2 * kFrame <= s.far.size() ? at + kFrame : 0;
  }
}
BENCHMARK(BM_ApmAloneBlock)->Arg(0)->Arg(1);

// The second noise suppressor alone on the same blocks: what noise
// suppression adds to the processor beyond the module's own.
void BM_ExtraNoiseSuppressorBlock(benchmark::State& state) {
  const Signals& s = TestSignals();
  waudio::ExtraNoiseSuppressor ns;
  if (!ns.Open(kRate, 1, kFrame, 2)) {
    state.SkipWithError("open");
    return;
  }
  std::vector<int16_t> block(kFrame);
  size_t at = 0;
  for (auto _ : state) {
    std::copy(&s.mic[at], &s.mic[at] + kFrame, block.begin());
    ns.Process(block.data(), kFrame);
    benchmark::DoNotOptimize(block.data());
    at = at + 2 * kFrame <= s.mic.size() ? at + kFrame : 0;
  }
}
BENCHMARK(BM_ExtraNoiseSuppressorBlock);

constexpr int kWindow = waudio::EchoDelayDetect::kWindowSamples;

void BM_DelaySearch(benchmark::State& state) {
  const Signals& s = TestSignals();
  std::vector<double> lags(kWindow);
  for (auto _ : state) {
    const int p = waudio::EchoDelayDetect::FindEchoLag(s.mic.data(), s.far.data(), kWindow, lags.data());
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_DelaySearch)->Unit(benchmark::kMillisecond);

void BM_DelaySearchPlainLoop(benchmark::State& state) {
  const Signals& s = TestSignals();
  std::vector<double> lags(kWindow);
  const int n = kWindow;
  for (auto _ : state) {
    for (int i = 0; i < 8000; ++i) {
      double sum = 0;
      for (int j = 0; i + j < n; ++j) sum += (static_cast<int32_t>(s.far[j]) * s.mic[i + j]) / (n - i);
      lags[i] = sum;
    }
    int best = 500;
    for (int i = 501; i < 7500; ++i)
      if (lags[i] < lags[best]) best = i;
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_DelaySearchPlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
