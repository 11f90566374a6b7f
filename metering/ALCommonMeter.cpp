#include "ALCommonMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "SLPrimitives.h"

// ---------------------------------------------------------------------------
// TALMeterBufferQueue

void TALMeterBufferQueue::Push(IALAudioBufferPtr ABuffer) {
  FSamplesInBuffer += ABuffer->GetSize();
  FBufferList.push_back(std::move(ABuffer));
}

void TALMeterBufferQueue::Pop() {
  IALAudioBufferPtr Dropped;
  Pop(Dropped);
}

void TALMeterBufferQueue::Pop(IALAudioBufferPtr& ABuffer) {
  ABuffer = nullptr;
  if (FBufferList.empty()) return;
  ABuffer = std::move(FBufferList.front());
  FSamplesInBuffer -= ABuffer->GetSize();
  FBufferList.erase(FBufferList.begin());
}

bool TALMeterBufferQueue::GetBuffer(size_t AIndex, IALAudioBufferPtr& ABuffer) const {
  ABuffer = AIndex < FBufferList.size() ? FBufferList[AIndex] : nullptr;
  return ABuffer != nullptr;
}

TALAudioBuffer* TALMeterBufferQueue::PeekBuffer(size_t AIndex) const {
  return AIndex < FBufferList.size() ? FBufferList[AIndex].get() : nullptr;
}

void TALMeterBufferQueue::Clear() {
  FSamplesInBuffer = 0;
  FBufferList.clear();
}

// ---------------------------------------------------------------------------
// TALMeterValueReport

void TALMeterValueReport::Publish(const TALChannelReals& AValues) {
  std::lock_guard Guard(FValuesMutex);
  FValues = AValues;
}

TALChannelReals TALMeterValueReport::GetValues() const {
  std::lock_guard Guard(FValuesMutex);
  return FValues;
}

void TALMeterValueReport::DeliverValues() {
  const TALChannelReals Values = GetValues();
  for (int I = 0; I < FChannelsUsed; ++I) {
    // The handler is looked up for each channel: it may be removed meanwhile.
    if (auto Handler = FMeter.GetOnValueChange()) (*Handler)(&FMeter, I, Values[I], FMin, FMax);
  }
}

// ---------------------------------------------------------------------------
// TALCommonMeter

TALCommonMeter::TALCommonMeter() : FMainThreadNotify(TMainThreadExecute::Create()) {
  FInputLock = FLock;
  FOutputLock = std::make_shared<TChangeNotifyLock>(ChangeHook());
  FLock = std::make_shared<TPairedLock>(FInputLock, FOutputLock, ChangeHook());
  FInputPin = std::make_unique<TALOWAudioSinkPin>(
      [this](const TOWNotifyOperation& AOperation) { HandleInputNotification(AOperation); });
  SetCountChannels(2);
}

TALCommonMeter::~TALCommonMeter() {
  // No notice may arrive while the meter is taken apart.
  FInputPin->Disconnect();
  std::lock_guard Guard(FProcessLock);
  FMainThreadNotify->Clear();
}

void TALCommonMeter::HandleInputNotification(const TOWNotifyOperation& AOperation) {
  if (auto* Start = dynamic_cast<const TOWStartWaveOperation*>(&AOperation)) {
    StartWave(&Start->WaveFormat);
  } else if (dynamic_cast<const TOWStopOperation*>(&AOperation)) {
    StopWave();
  } else if (auto* Supplied = dynamic_cast<const TOWSuppliedBufferOperation*>(&AOperation)) {
    if (!Supplied->Value) return;
    {
      std::lock_guard Guard(FProcessLock);
      // Frames are read with the stream's frame size: a buffer of another
      // frame size, one of a stream whose frames are shorter than their
      // samples, or one before any stream start cannot be read safely. A
      // meter without blocks has nowhere to measure it.
      const uint32_t Step = FWaveFormat.Format.nBlockAlign;
      if (!FWholeFrames || !FBlocksMade || Supplied->Value->GetDataStep() != Step) return;
      FBufferQueue.Push(TALAudioBuffer::CreateUniversal(*Supplied->Value));
    }
    ProcessQueue();
  }
}

void TALCommonMeter::StartWave(const TALWaveFormatExtensible* AFormat) {
  if (!AFormat) return;
  auto Section = FLock->WriteLock();
  std::lock_guard Guard(FProcessLock);
  FWaveFormat = *AFormat;
  ++FStreamStarts;
  FWholeFrames = HasWholeFrames(FWaveFormat);
  const unsigned Bits = std::clamp<unsigned>(FWaveFormat.Format.wBitsPerSample, 1, 64);
  FMax = static_cast<double>(static_cast<int64_t>((uint64_t{1} << (Bits - 1)) - 1));
  FBufferQueue.Clear();
  FLastBufferPos = 0;
  FMainThreadNotify->Clear();
  AllocateInternalBuffers();
}

void TALCommonMeter::StopWave() { FMainThreadNotify->Clear(); }

void TALCommonMeter::SetMode(TALValueMode AValue) { FLock->GetAccess().Setter(FMode, AValue); }

int TALCommonMeter::GetCountChannels() const { return static_cast<int>(FOutputPins.Count()); }

void TALCommonMeter::SetCountChannels(int AValue) {
  AValue = std::clamp(AValue, 1, MaxMeterChannels);
  // Removed pins are freed after the locks are released: freeing a pin
  // waits for a value it is passing on.
  std::vector<std::shared_ptr<TOWRealRangedSourcePin>> Removed;
  std::lock_guard Guard(FProcessLock);
  std::lock_guard Pins(FPinListMutex);
  while (GetCountChannels() > AValue)
    Removed.push_back(FOutputPins.Remove(FOutputPins.GetPin(FOutputPins.Count() - 1)));
  while (GetCountChannels() < AValue) {
    auto& Pin = FOutputPins.Add(std::make_unique<TOWRealRangedSourcePin>());
    Pin.AddFunctionSource(FInputPin.get());
  }
  UpdateRunningChannelCount();
}

void TALCommonMeter::SetSynchronizeType(TSLSynchronizeType AValue) {
  FLock->GetAccess().Setter(FSynchronizeType, AValue);
}

void TALCommonMeter::SetOnValueChange(TALMeterValueChangeEvent AValue) {
  auto Section = FLock->WriteLock();
  auto Handler =
      AValue ? std::make_shared<const TALMeterValueChangeEvent>(std::move(AValue)) : nullptr;
  {
    std::lock_guard Guard(FHandlerMutex);
    // Handlers cannot be compared, so only "unassigned again" is no change.
    if (!Handler && !FOnValueChange) return;
    FOnValueChange = std::move(Handler);
  }
  FLock->NotifyChange();
}

std::shared_ptr<const TALMeterValueChangeEvent> TALCommonMeter::GetOnValueChange() const {
  std::lock_guard Guard(FHandlerMutex);
  return FOnValueChange;
}

void TALCommonMeter::SetTimePeriod(uint32_t AValue) {
  // The period is read by the processing, so it changes together with the
  // blocks that it sizes.
  auto Section = FLock->WriteLock();
  std::lock_guard Guard(FProcessLock);
  FLock->GetAccess().Setter(FTimePeriod, AValue, [this] { AllocateInternalBuffers(); });
}

void TALCommonMeter::UpdateRunningChannelCount() {
  FRunningChannelCount.store(std::min<int>(GetCountChannels(), FWaveFormat.Format.nChannels),
                             std::memory_order_relaxed);
}

int TALCommonMeter::GetPeriodSamples() const {
  const uint32_t Product = GetPeriod() * FWaveFormat.Format.nSamplesPerSec;
  const uint32_t Frames = Product / 1000u;
  return Frames == 0 ? 1 : static_cast<int>(Frames);
}

ISLBlockBufferPtr TALCommonMeter::NewBlock(size_t ABytes) {
  return TSLBlockBuffer::CreateSize(ABytes);
}

void TALCommonMeter::AllocateInternalBuffers() {
  auto Section = FLock->WriteLock();
  std::lock_guard Guard(FProcessLock);
  UpdateRunningChannelCount();
  const size_t Frames = static_cast<size_t>(GetPeriodSamples());
  // The old blocks go first, so that their memory serves the new ones.
  FInternalBuffers.clear();
  FBlockFrames = 0;
  FBlocksMade = false;
  try {
    std::vector<ISLBlockBufferPtr> Blocks(FWaveFormat.Format.nChannels);
    for (auto& Block : Blocks) {
      Block = NewBlock(Frames * sizeof(float));
      // A sample width that has no conversion leaves its blocks as they
      // are; a new block holds no sample yet, so it starts silent.
      if (Block->GetSize()) std::memset(Block->Modify(), 0, Block->GetSize());
    }
    FInternalBuffers = std::move(Blocks);
  } catch (const std::bad_alloc&) {
    // Silent until blocks can be made: what is queued would only wait.
    FBufferQueue.Clear();
    FLastBufferPos = 0;
    return;
  }
  FBlockFrames = Frames;
  FBlocksMade = true;
}

void TALCommonMeter::ProcessQueue() {
  const TALValueMode Mode = GetMode();
  double FullScale;
  int ChannelsUsed;
  uint64_t Stream;
  {
    std::lock_guard Guard(FProcessLock);
    FullScale = FMax;
    ChannelsUsed = GetActiveChannels();
    Stream = FStreamStarts;
  }
  const double Min = Mode == vmDecibel ? -20.0 * std::log10(FullScale) : 0.0;
  const double Max = Mode == vmDecibel ? 20.0 * std::log10(2.0 * FullScale / FullScale) : FullScale;
  auto Report = std::make_shared<TALMeterValueReport>(*this, ChannelsUsed, Min, Max);
  TALChannelReals Values{};
  std::vector<std::shared_ptr<TOWRealRangedSourcePin>> Pins;
  for (;;) {
    {
      // Only the measuring holds the lock; the pins' sinks and the handler
      // run after it, since they may call setters that wait for it.
      std::lock_guard Guard(FProcessLock);
      // A stream started meanwhile: its frames are for a call of its own.
      if (FStreamStarts != Stream) break;
      if (GetPeriodSamples() + FLastBufferPos >= FBufferQueue.SamplesInBuffer()) break;
      if (!GetChannelValues(Values)) break;
    }
    Report->Publish(Values);
    // The previous period's pins are let go outside the meter's locks: one
    // taken out of the list meanwhile is freed here, and freeing a pin takes
    // its link lock, which a delivery holds while its sink calls our setters.
    Pins.clear();
    {
      std::lock_guard Guard(FPinListMutex);
      FOutputPins.CopyTo(Pins);
    }
    const TSLSynchronizeType Sync = GetSynchronizeType();
    auto Handler = GetOnValueChange();
    const int Channels = std::min<int>(ChannelsUsed, static_cast<int>(Pins.size()));
    for (int I = 0; I < Channels; ++I) {
      if (Pins[I]->GetValue() == Values[I]) continue;
      Pins[I]->SubmitValueRange(Values[I], Min, Max);
      if (Sync == stNone && Handler) (*Handler)(this, I, Values[I], Min, Max);
    }
    if (Handler) {
      if (Sync == stSingleBuffer) FMainThreadNotify->Clear();
      FMainThreadNotify->Execute(false, Report, false);
    }
  }
}

bool TALCommonMeter::FillInternalBuffers() {
  const int64_t P = GetPeriodSamples();
  if (FBufferQueue.SamplesInBuffer() < P + FLastBufferPos) return false;
  TALAudioBuffer* Head = FBufferQueue.PeekBuffer(0);
  if (!Head) return false;
  const int Channels = GetActiveChannels();
  // Blocks are sized with the period under the same lock; a mismatch means
  // that none could be made for this period.
  if (static_cast<size_t>(P) > FBlockFrames || FInternalBuffers.size() < size_t(Channels))
    return false;
  const size_t Step = FWaveFormat.Format.nBlockAlign;
  const size_t SampleBytes = FWaveFormat.Format.wBitsPerSample / 8u;
  int64_t S = Head->GetSize();
  int64_t Filled = 0;
  while (Filled < P) {
    if (FLastBufferPos >= S) {
      FBufferQueue.Pop();
      FLastBufferPos = 0;
      Head = FBufferQueue.PeekBuffer(0);
      if (!Head) return false;
      S = Head->GetSize();
    }
    const int64_t C = std::min(P - Filled, S - FLastBufferPos);
    const uint8_t* Frame = Head->ReadData() + size_t(FLastBufferPos) * Step;
    for (int I = 0; I < Channels; ++I)
      ConvertSamplesToFloat(Frame + I * SampleBytes, Step, FWaveFormat.Format.wBitsPerSample,
                            ChannelBlock(I) + Filled, size_t(C));
    FLastBufferPos += C;
    Filled += C;
  }
  return true;
}

bool TALCommonMeter::GetChannelValues(TALChannelReals& AValues) {
  // The blocks are only measured when they hold a whole period.
  if (!FillInternalBuffers()) return false;
  CalculateValues(AValues);
  if (GetMode() != vmDecibel) return true;
  const double Floor = -20.0 * std::log10(FMax);
  for (int I = 0; I < GetActiveChannels(); ++I)
    AValues[I] = AValues[I] > 0 ? 20.0 * std::log10(2.0 * AValues[I] / FMax) : Floor;
  return true;
}
