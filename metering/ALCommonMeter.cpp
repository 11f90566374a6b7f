#include "ALCommonMeter.h"

#include <algorithm>
#include <cmath>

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
    std::lock_guard Guard(FProcessLock);
    // Frames are read with the stream's frame size: a buffer of another
    // frame size (or one before any stream start) cannot be read safely.
    const uint32_t Step = FWaveFormat.Format.nBlockAlign;
    if (Step == 0 || Supplied->Value->GetDataStep() != Step) return;
    FBufferQueue.Push(TALAudioBuffer::CreateUniversal(*Supplied->Value));
    ProcessQueue();
  }
}

void TALCommonMeter::StartWave(const TALWaveFormatExtensible* AFormat) {
  if (!AFormat) return;
  auto Section = FLock->WriteLock();
  std::lock_guard Guard(FProcessLock);
  FWaveFormat = *AFormat;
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
  std::lock_guard Guard(FProcessLock);
  while (GetCountChannels() > AValue)
    FOutputPins.Remove(FOutputPins.GetPin(FOutputPins.Count() - 1));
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

void TALCommonMeter::AllocateInternalBuffers() {
  auto Section = FLock->WriteLock();
  std::lock_guard Guard(FProcessLock);
  UpdateRunningChannelCount();
  const size_t Frames = static_cast<size_t>(GetPeriodSamples());
  std::vector<ISLBlockBufferPtr> Blocks(FWaveFormat.Format.nChannels);
  for (auto& Block : Blocks) Block = TSLBlockBuffer::CreateSize(Frames * sizeof(float));
  FInternalBuffers = std::move(Blocks);
  FBlockFrames = Frames;
}

void TALCommonMeter::ProcessQueue() {
  const TALValueMode Mode = GetMode();
  const double Min = Mode == vmDecibel ? -20.0 * std::log10(FMax) : 0.0;
  const double Max = Mode == vmDecibel ? 20.0 * std::log10(2.0 * FMax / FMax) : FMax;
  auto Report = std::make_shared<TALMeterValueReport>(*this, GetActiveChannels(), Min, Max);
  TALChannelReals Values{};
  while (GetPeriodSamples() + int64_t{FLastBufferPos} < FBufferQueue.SamplesInBuffer()) {
    GetChannelValues(Values);
    Report->Publish(Values);
    const TSLSynchronizeType Sync = GetSynchronizeType();
    auto Handler = GetOnValueChange();
    for (int I = 0; I < Report->GetChannelsUsed(); ++I) {
      auto& Pin = FOutputPins.GetPin(I);
      if (Pin.GetValue() == Values[I]) continue;
      Pin.SubmitValueRange(Values[I], Min, Max);
      if (Sync == stNone && Handler) (*Handler)(this, I, Values[I], Min, Max);
    }
    if (Handler) {
      if (Sync == stSingleBuffer) FMainThreadNotify->Clear();
      FMainThreadNotify->Execute(false, Report, false);
    }
  }
}

bool TALCommonMeter::FillInternalBuffers() {
  const int P = GetPeriodSamples();
  if (FBufferQueue.SamplesInBuffer() < P + int64_t{FLastBufferPos}) return false;
  TALAudioBuffer* Head = FBufferQueue.PeekBuffer(0);
  if (!Head) return false;
  // Blocks are sized with the period under the same lock; a mismatch means
  // no stream start has sized them yet.
  if (static_cast<size_t>(P) > FBlockFrames) return false;
  const int Channels = GetActiveChannels();
  const size_t Step = FWaveFormat.Format.nBlockAlign;
  const size_t SampleBytes = FWaveFormat.Format.wBitsPerSample / 8u;
  int S = static_cast<int>(Head->GetSize());
  int Filled = 0;
  while (Filled < P) {
    if (FLastBufferPos >= S) {
      FBufferQueue.Pop();
      FLastBufferPos = 0;
      Head = FBufferQueue.PeekBuffer(0);
      if (!Head) return false;
      S = static_cast<int>(Head->GetSize());
    }
    const int C = std::min(P - Filled, S - FLastBufferPos);
    const uint8_t* Frame = Head->ReadData() + size_t(FLastBufferPos) * Step;
    for (int I = 0; I < Channels; ++I)
      ConvertSamplesToFloat(Frame + I * SampleBytes, Step, FWaveFormat.Format.wBitsPerSample,
                            ChannelBlock(I) + Filled, size_t(C));
    FLastBufferPos += C;
    Filled += C;
  }
  return true;
}

void TALCommonMeter::GetChannelValues(TALChannelReals& AValues) {
  // The blocks are only measured when they hold a whole period.
  if (!FillInternalBuffers()) return;
  CalculateValues(AValues);
  if (GetMode() != vmDecibel) return;
  const double Floor = -20.0 * std::log10(FMax);
  for (int I = 0; I < GetActiveChannels(); ++I)
    AValues[I] = AValues[I] > 0 ? 20.0 * std::log10(2.0 * AValues[I] / FMax) : Floor;
}
