// Throughput of the audio path: frames per second through the peak
// programme meter and through a delay line, in 512-frame buffers of 16-bit
// stereo at 44100 Hz, as the capture delivers them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ALDelayLine.h"
#include "ALPPMMeter.h"
#include "OWPins.h"

namespace {

constexpr uint32_t Frames = 512;

// A second of a two-tone signal, cut into buffers, sent round and round.
std::vector<IALAudioBufferPtr> MakeBuffers(const TALWaveFormatExtensible& AFormat) {
  std::vector<IALAudioBufferPtr> Buffers;
  int64_t Frame = 0;
  for (int B = 0; B < 44100 / int(Frames); ++B) {
    auto Buffer = TALAudioBuffer::CreateSize(AFormat, Frames);
    auto* Samples = reinterpret_cast<int16_t*>(Buffer->ModifyData());
    for (uint32_t F = 0; F < Frames; ++F, ++Frame) {
      Samples[2 * F] = int16_t(12000 * std::sin(Frame * 0.0627) + 3000 * std::sin(Frame * 0.91));
      Samples[2 * F + 1] = int16_t(9000 * std::sin(Frame * 0.0311));
    }
    Buffers.push_back(Buffer);
  }
  return Buffers;
}

// Sends the buffers round and round, one per iteration, and counts frames.
void Stream(benchmark::State& AState, TALOWAudioSourcePin& ASource,
            const std::vector<IALAudioBufferPtr>& ABuffers) {
  size_t Next = 0;
  for (auto _ : AState) {
    ASource.SubmitBuffer(ABuffers[Next]);
    Next = (Next + 1) % ABuffers.size();
  }
  AState.SetItemsProcessed(int64_t(AState.iterations()) * Frames);
}

void BM_PPMMeter(benchmark::State& AState) {
  const auto Format = MakePcmWaveFormat(44100, 16, 2);
  const auto Buffers = MakeBuffers(Format);
  TALOWAudioSourcePin Source;
  TALPPMMeter Meter;
  Meter.SetHalfLife(400);
  // Reports are queued for a main thread that never runs them; with one
  // report waiting at most, this costs what the program pays.
  double Sink = 0;
  Meter.SetOnValueChange(
      [&](TALCommonMeter*, int, double AValue, double, double) { Sink += AValue; });
  Source.Connect(Meter.InputPin());
  Source.SendStartWave(Format);
  Stream(AState, Source, Buffers);
  benchmark::DoNotOptimize(Sink);
}
BENCHMARK(BM_PPMMeter);

void BM_DelayLine(benchmark::State& AState) {
  const auto Format = MakePcmWaveFormat(44100, 16, 2);
  const auto Buffers = MakeBuffers(Format);
  TALOWAudioSourcePin Source;
  TALDelayLine Line;
  uint64_t Received = 0;
  TALOWAudioSinkPin Sink([&](const TOWNotifyOperation&) { ++Received; });
  Line.DelayValue().SetValue(AState.range(0));
  Source.Connect(Line.InputPin());
  Line.OutputPin().Connect(Sink);
  Source.SendStartWave(Format);
  Stream(AState, Source, Buffers);
  benchmark::DoNotOptimize(Received);
}
BENCHMARK(BM_DelayLine)->Arg(100)->Arg(1000)->Arg(10000)->Arg(60000);

}  // namespace
