#include "ALDelayLine.h"

#include <algorithm>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// TSLDelayValue

TSLDelayValue::TSLDelayValue() : TSLDelayValue(std::make_shared<TChangeNotifyLock>(), {}) {}

TSLDelayValue::TSLDelayValue(IChangeNotifyLockPtr AOwnerLock, TOnChange AOnChange)
    : TLockPersistent(std::move(AOwnerLock), std::move(AOnChange)) {}

void TSLDelayValue::SetValue(int64_t AValue) {
  Access().SetterMin(FValue, AValue, int64_t{0}, OnChange());
}

void TSLDelayValue::SetMode(TSLDelayMode AValue) { Access().Setter(FMode, AValue, OnChange()); }

void TSLDelayValue::Assign(const TSLDelayValue& ASource) {
  auto Section = WriteLock();
  SetValue(ASource.GetValue());
  SetMode(ASource.GetMode());
}

// ---------------------------------------------------------------------------
// TALDelayLine

TALDelayLine::TALDelayLine()
    : FDelayValue(std::make_unique<TSLDelayValue>(FLock, [this] { DelayValueChanged(); })) {}

TALDelayLine::~TALDelayLine() { StopInput(); }

uint32_t TALDelayLine::GetMemoryFrames() {
  auto Section = FLock->ReadLock();
  return FDelayBuffer ? FDelayBuffer->GetSize() : 0;
}

void TALDelayLine::SetEnabled(bool AValue) {
  auto Section = FLock->WriteLock();
  TALCommonFilter::SetEnabled(AValue);
  if (!AValue && FDelayBuffer) {
    FDelayBuffer->FillSilence();
    FDelayPos = 0;
  }
}

void TALDelayLine::DelayValueChanged() {
  auto Section = FLock->WriteLock();
  UpdateSamplesDelay();  // which also marks the memory for a resize
}

void TALDelayLine::UpdateSamplesDelay() {
  if (IsRunning()) {
    const int64_t Value = FDelayValue->GetValue();
    const uint32_t Rate = FWaveFormat.Format.nSamplesPerSec;
    // 128-bit product: Value x rate cannot overflow.
    const __int128 Frames =
        FDelayValue->GetMode() == dmSamples ? __int128{Value} : __int128{Value} * Rate / 1000;
    const uint32_t Step =
        (FWaveFormat.Format.wBitsPerSample + 7u) / 8u * FWaveFormat.Format.nChannels;
    const int64_t MaxFrames = Step ? static_cast<int64_t>(MaxDelayBytes / Step) : 0;
    FSamplesDelay.store(static_cast<int64_t>(std::min<__int128>(Frames, MaxFrames)),
                        std::memory_order_relaxed);
  }
  FNeedsResize = true;
}

void TALDelayLine::StartWave(const TALWaveFormatExtensible& AFormat) {
  auto Section = FLock->WriteLock();
  TALCommonFilter::StartWave(AFormat);
  UpdateSamplesDelay();
  if (!HasWholeFrames(AFormat)) {
    // Frames shorter than their samples cannot be delayed: the stream
    // passes as it comes.
    FDelayBuffer.reset();
    FDelayPos = 0;
    FNeedsResize = false;
    return;
  }
  CreateDelayBuffer();
}

IALAudioBufferPtr TALDelayLine::NewMemory(uint32_t AFrames) {
  const auto& F = FWaveFormat;
  // The memory's frames are the input's frames: samples are held in their
  // containers (24 valid bits in 32, for one), not at their valid width.
  return TALAudioBuffer::CreateSizeEx(F.Format.nSamplesPerSec, F.Format.wBitsPerSample,
                                      F.Format.nChannels, AFrames, F.dwChannelMask);
}

void TALDelayLine::CreateDelayBuffer() {
  auto Section = FLock->WriteLock();
  FDelayBuffer.reset();
  FDelayPos = 0;
  try {
    FDelayBuffer = NewMemory(static_cast<uint32_t>(GetSamplesDelay()));
  } catch (const std::bad_alloc&) {
    // No memory for this delay: the stream passes undelayed.
    FDelayBuffer = NewMemory(0);
    FSamplesDelay.store(0, std::memory_order_relaxed);
  }
  FDelayBuffer->FillSilence();
  FNeedsResize = false;
}

void TALDelayLine::ResizeDelayBuffer() {
  auto Section = FLock->WriteLock();
  FNeedsResize = false;
  const uint32_t S = FDelayBuffer->GetSize();
  const uint32_t D = static_cast<uint32_t>(GetSamplesDelay());
  if (D == S && FDelayPos == 0) return;
  IALAudioBufferPtr Memory;
  try {
    Memory = NewMemory(D);
  } catch (const std::bad_alloc&) {
    // Keep the delay that the line holds, and do not try again at every
    // buffer: the next change of the delay will.
    FSamplesDelay.store(S, std::memory_order_relaxed);
    return;
  }
  // A growth repeats the newest held sample at the widths that have a fill;
  // with nothing held, or at any other width, the new frames are silent.
  const uint16_t Width = Memory->GetSampleBitWidth();
  const bool RepeatsNewest = S > 0 && (Width == 8 || Width == 16 || Width == 24 || Width == 32);
  if (D > S && !RepeatsNewest) Memory->FillSilence();
  // The held frames, oldest first, are the ring from FDelayPos on; a shrink
  // keeps the oldest of them.
  const uint32_t Kept = std::min(S, D);
  const uint32_t FirstPart = std::min(Kept, S - FDelayPos);
  if (FirstPart) FDelayBuffer->CopyTo(FDelayPos, *Memory, 0, FirstPart);
  if (Kept > FirstPart) FDelayBuffer->CopyTo(0, *Memory, FirstPart, Kept - FirstPart);
  if (D > S && RepeatsNewest) {
    // Each channel repeats its newest held sample, bit for bit.
    const uint32_t G = D - S;
    const uint32_t Newest = (FDelayPos + S - 1) % S;
    const uint32_t Step = Memory->GetDataStep();
    const uint32_t SampleBytes = Memory->GetBytesPerSample();
    for (uint32_t C = 0; C < Memory->GetChannels(); ++C)
      FillStridedSamples(Memory->ModifyData() + size_t{S} * Step + C * SampleBytes, Step, G,
                         SampleBytes, FDelayBuffer->GetSample(Newest, C));
  }
  FDelayBuffer = std::move(Memory);
  FDelayPos = 0;
}

void TALDelayLine::ProcessBuffer(const TALAudioBuffer& AInBuffer, TALAudioBuffer& AOutBuffer,
                                 bool&) {
  // The line expects a stream start first; before it, buffers pass as they are.
  if (!FDelayBuffer || AInBuffer.GetDataStep() != FDelayBuffer->GetDataStep()) return;
  if (FNeedsResize) ResizeDelayBuffer();
  const uint32_t D = FDelayBuffer->GetSize();
  const uint32_t N = AInBuffer.GetSize();
  if (D == 0) return;  // the output already holds the input
  const size_t Step = FDelayBuffer->GetDataStep();
  uint8_t* Ring = FDelayBuffer->ModifyData();
  uint8_t* Out = AOutBuffer.ModifyData();
  const uint8_t* In = AInBuffer.ReadData();
  // Each frame leaving the ring makes room for the next input frame.
  for (uint32_t K = 0; K < N;) {
    const uint32_t Chunk = std::min(N - K, D - FDelayPos);
    std::memcpy(Out + K * Step, Ring + FDelayPos * Step, Chunk * Step);
    std::memcpy(Ring + FDelayPos * Step, In + K * Step, Chunk * Step);
    K += Chunk;
    FDelayPos += Chunk;
    if (FDelayPos == D) FDelayPos = 0;
  }
}
