// The meter base: receives a PCM stream on its input pin, queues the
// buffers, cuts the stream into periods of `Period` ms whatever the buffer
// sizes, converts each period to floats per channel, asks the concrete meter
// for one value per channel, and reports the values on its output pins and,
// through its own main-thread executor, to `OnValueChange`.
//
// Threads: setters and reports run on the main thread; buffers arrive on
// the thread that delivers them. A stream start, a new period length and a
// change of the channel count take the processing lock, which the handling
// of a buffer holds while it queues the buffer and measures a period, so
// they never overlap that. `Mode`, `SynchronizeType`, `OnValueChange` and
// `HalfLife` do not wait for a period in progress. The output pins' sinks
// and a handler called at once run with no lock of the meter held, so they
// may call any of its setters.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ALAudioBuffer.h"
#include "ALWaveFormat.h"
#include "LockComponent.h"
#include "MainThreadExecute.h"
#include "OWPins.h"
#include "SLBlockBuffer.h"

enum TALValueMode : uint8_t { vmLinear, vmDecibel };
enum TSLSynchronizeType : uint8_t { stNone, stSingleBuffer, stQueue };

constexpr int MaxMeterChannels = 32;
using TALChannelReals = std::array<double, MaxMeterChannels>;

class TALCommonMeter;
using TALMeterValueChangeEvent = std::function<void(TALCommonMeter* Sender, int AChannel,
                                                    double AValue, double AMin, double AMax)>;

// The received buffers, oldest first, with the total of their frames.
class TALMeterBufferQueue {
 public:
  void Push(IALAudioBufferPtr ABuffer);
  void Pop();
  void Pop(IALAudioBufferPtr& ABuffer);
  bool GetBuffer(size_t AIndex, IALAudioBufferPtr& ABuffer) const;
  // The buffer at `AIndex`, or nullptr.
  TALAudioBuffer* PeekBuffer(size_t AIndex) const;
  void Clear();
  size_t Count() const { return FBufferList.size(); }
  // Frames of every queued buffer, those already read from the head included.
  int64_t SamplesInBuffer() const { return FSamplesInBuffer; }

 private:
  // A handful of buffers at most (one period's worth), so removing the head
  // of a vector costs less than any linked structure.
  std::vector<IALAudioBufferPtr> FBufferList;
  int64_t FSamplesInBuffer = 0;
};

// One processing call's report to the main thread: the values of the latest
// period of that call, delivered once per active channel.
class TALMeterValueReport : public IMainThreadProc {
 public:
  TALMeterValueReport(TALCommonMeter& AMeter, int AChannelsUsed, double AMin, double AMax)
      : FMeter(AMeter), FChannelsUsed(AChannelsUsed), FMin(AMin), FMax(AMax) {}
  // Replaces the values as one set.
  void Publish(const TALChannelReals& AValues);
  TALChannelReals GetValues() const;
  int GetChannelsUsed() const { return FChannelsUsed; }
  void DeliverValues();
  void Run() override { DeliverValues(); }

 private:
  TALCommonMeter& FMeter;
  const int FChannelsUsed;
  const double FMin;
  const double FMax;
  mutable std::mutex FValuesMutex;
  TALChannelReals FValues{};
};

class TALCommonMeter : public TLockComponent {
 public:
  TALCommonMeter();
  ~TALCommonMeter() override;

  TALOWAudioSinkPin& InputPin() { return *FInputPin; }
  TOWPinList<TOWRealRangedSourcePin>& OutputPins() { return FOutputPins; }

  int GetActiveChannels() const { return FRunningChannelCount.load(std::memory_order_relaxed); }
  TALValueMode GetMode() const { return FMode.load(std::memory_order_relaxed); }
  void SetMode(TALValueMode AValue);
  int GetCountChannels() const;
  void SetCountChannels(int AValue);
  TSLSynchronizeType GetSynchronizeType() const {
    return FSynchronizeType.load(std::memory_order_relaxed);
  }
  void SetSynchronizeType(TSLSynchronizeType AValue);
  uint32_t GetPeriod() const { return FTimePeriod.load(std::memory_order_relaxed); }
  void SetPeriod(uint32_t AValue) { SetTimePeriod(AValue); }
  void SetOnValueChange(TALMeterValueChangeEvent AValue);
  // The handler as it stands now; empty when unassigned.
  std::shared_ptr<const TALMeterValueChangeEvent> GetOnValueChange() const;

  // Introspection of the stream state.
  const TALWaveFormatExtensible& GetWaveFormat() const { return FWaveFormat; }
  double GetFullScale() const { return FMax; }
  int64_t GetLastBufferPos() const { return FLastBufferPos; }
  const TALMeterBufferQueue& GetBufferQueue() const { return FBufferQueue; }
  size_t GetInternalBufferCount() const { return FInternalBuffers.size(); }
  size_t WaitingReports() const { return FMainThreadNotify->WaitingCount(); }

  // Frames per period: Period x rate / 1000 in unsigned 32-bit arithmetic
  // (the product wraps), at least 1.
  virtual int GetPeriodSamples() const;

 protected:
  virtual void StartWave(const TALWaveFormatExtensible* AFormat);
  virtual void StopWave();
  virtual void ProcessQueue();
  // Makes one period block per stream channel. When the memory cannot be
  // had, the meter keeps no blocks and drops what it has queued: it reports
  // nothing and takes no buffer until blocks are made again (a new period
  // or a stream start).
  virtual void AllocateInternalBuffers();
  // A new block of `ABytes` bytes; throws std::bad_alloc when the memory
  // cannot be had.
  virtual ISLBlockBufferPtr NewBlock(size_t ABytes);
  // Converts the next period into the blocks; false when there is no whole
  // period to convert.
  virtual bool FillInternalBuffers();
  // Stores the value of each active channel for the period that
  // FillInternalBuffers has just converted, in linear sample units.
  virtual void CalculateValues(TALChannelReals& AValues) = 0;
  virtual void SetTimePeriod(uint32_t AValue);

  // Measures the next period; false when there is no whole period, or no
  // block to measure it in.
  bool GetChannelValues(TALChannelReals& AValues);
  void UpdateRunningChannelCount();
  // The floats of one channel's period block.
  float* ChannelBlock(int AChannel) {
    return reinterpret_cast<float*>(FInternalBuffers[AChannel]->Modify());
  }
  // Held while a buffer is handled and while the stream state is rebuilt.
  std::recursive_mutex& ProcessLock() { return FProcessLock; }

  IChangeNotifyLockPtr FInputLock;
  IChangeNotifyLockPtr FOutputLock;
  TALWaveFormatExtensible FWaveFormat{};
  double FMax = 0;

 private:
  friend class TALMeterValueReport;
  void HandleInputNotification(const TOWNotifyOperation& AOperation);

  std::recursive_mutex FProcessLock;
  // Guards the pin list: held to change it and to copy it, never while a pin
  // passes a value on or is freed.
  mutable std::mutex FPinListMutex;
  std::atomic<TALValueMode> FMode{vmLinear};
  std::atomic<TSLSynchronizeType> FSynchronizeType{stSingleBuffer};
  std::atomic<uint32_t> FTimePeriod{100};
  std::atomic<int> FRunningChannelCount{0};
  // Frames are counted in 64 bits throughout: a buffer may hold 2^31
  // frames or more.
  int64_t FLastBufferPos = 0;
  std::vector<ISLBlockBufferPtr> FInternalBuffers;
  size_t FBlockFrames = 0;
  // The running stream's frames hold all their samples, and its blocks are
  // made: buffers are taken.
  bool FWholeFrames = false;
  bool FBlocksMade = false;
  // Counts the stream starts, so that a processing call stops at one.
  uint64_t FStreamStarts = 0;
  mutable std::mutex FHandlerMutex;
  std::shared_ptr<const TALMeterValueChangeEvent> FOnValueChange;
  IMainThreadExecutePtr FMainThreadNotify;
  TALMeterBufferQueue FBufferQueue;
  TOWPinList<TOWRealRangedSourcePin> FOutputPins;
  std::unique_ptr<TALOWAudioSinkPin> FInputPin;
};
