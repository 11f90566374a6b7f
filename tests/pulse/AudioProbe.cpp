/*
 * Records each notice that reaches the probe's sink pin as a timestamped event, and offers waits
 * and checks over that event log. Handle runs on whichever thread delivers the notice: it sorts
 * the notice into a buffer, start or stop event, appends it under FMutex and wakes all waiters.
 * WaitFor re-evaluates a caller's predicate against the live log each time it changes.
 * WaitForStart and FirstLoud are built on WaitFor and pass their result out through captured
 * variables. LastLevels and StreamFault work on a copy taken with Events.
 */
#include "AudioProbe.h"

#include <algorithm>
#include <cstdlib>
#include <string>

TAudioProbe::TAudioProbe()
    : FPin([this](const TOWNotifyOperation& AOperation) { Handle(AOperation); }) {}

void TAudioProbe::Handle(const TOWNotifyOperation& AOperation) {
  TProbeEvent Event{};
  Event.Time = std::chrono::steady_clock::now();
  Event.Thread = std::this_thread::get_id();
  // Any notice that is neither a supplied buffer nor a start wave is recorded as a stop.
  if (auto* Buffer = dynamic_cast<const TOWSuppliedBufferOperation*>(&AOperation)) {
    const TALAudioBuffer& B = *Buffer->Value;
    Event.Kind = TProbeEvent::ekBuffer;
    Event.Frames = B.GetSize();
    Event.Rate = B.GetSampleRate();
    Event.Bits = B.GetSampleBitWidth();
    Event.Channels = B.GetChannels();
    // Peaks are scanned only for 16-bit stereo buffers; any other format keeps both peaks at 0.
    if (Event.Bits == 16 && Event.Channels == 2) {
      for (uint32_t I = 0; I < B.GetSize(); ++I) {
        Event.PeakLeft = std::max(Event.PeakLeft, std::abs(B.GetSample(I, 0)));
        Event.PeakRight = std::max(Event.PeakRight, std::abs(B.GetSample(I, 1)));
      }
    }
  } else if (auto* Start = dynamic_cast<const TOWStartWaveOperation*>(&AOperation)) {
    Event.Kind = TProbeEvent::ekStart;
    Event.Rate = Start->WaveFormat.Format.nSamplesPerSec;
    Event.Bits = Start->WaveFormat.Format.wBitsPerSample;
    Event.Channels = Start->WaveFormat.Format.nChannels;
  } else {
    Event.Kind = TProbeEvent::ekStop;
  }
  // The event is fully built before the lock is taken, so the peak scan never holds up waiters.
  std::lock_guard Guard(FMutex);
  FEvents.push_back(Event);
  FChanged.notify_all();
}

std::vector<TProbeEvent> TAudioProbe::Events() const {
  std::lock_guard Guard(FMutex);
  return FEvents;
}

size_t TAudioProbe::Count() const {
  std::lock_guard Guard(FMutex);
  return FEvents.size();
}

bool TAudioProbe::WaitFor(const std::function<bool(const std::vector<TProbeEvent>&)>& ACondition,
                          std::chrono::milliseconds ATimeout) const {
  std::unique_lock Guard(FMutex);
  // The predicate runs with FMutex held, so it sees a consistent log but must not call Events or
  // Count, which lock the same non-recursive mutex. It is checked once before waiting, so a
  // condition that already holds returns at once.
  return FChanged.wait_for(Guard, ATimeout, [&] { return ACondition(FEvents); });
}

int TAudioProbe::WaitForStart(size_t AFrom, size_t ABuffers,
                              std::chrono::milliseconds ATimeout) const {
  int Found = -1;
  WaitFor(
      [&](const std::vector<TProbeEvent>& AEvents) {
        for (size_t I = AFrom; I < AEvents.size(); ++I) {
          if (AEvents[I].Kind != TProbeEvent::ekStart) continue;
          size_t Buffers = 0;
          // Only the buffers directly after the start notice count; a stop or another start ends
          // the run. Example: start, buffer, buffer, stop, start, then ten buffers, with ABuffers
          // 10, gives index 4.
          for (size_t J = I + 1; J < AEvents.size() && AEvents[J].Kind == TProbeEvent::ekBuffer;
               ++J)
            ++Buffers;
          if (Buffers >= ABuffers) {
            // Found is set from inside the predicate; on timeout it stays -1.
            Found = static_cast<int>(I);
            return true;
          }
        }
        return false;
      },
      ATimeout);
  return Found;
}

TProbeLevels LastLevels(const std::vector<TProbeEvent>& AEvents, size_t AFrom, size_t ACount) {
  TProbeLevels Levels;
  size_t Taken = 0;
  // Walks backwards from the end and never reads index AFrom or below, skipping non-buffer events.
  // Example: the last two buffers have left peaks 100 and 200, and ACount is 10: Left is 150 with
  // Taken 2.
  for (size_t I = AEvents.size(); I > AFrom && Taken < ACount; --I) {
    const TProbeEvent& E = AEvents[I - 1];
    if (E.Kind != TProbeEvent::ekBuffer) continue;
    Levels.Left += E.PeakLeft;
    Levels.Right += E.PeakRight;
    ++Taken;
  }
  // With no buffer taken, both levels stay 0 instead of dividing by zero.
  if (Taken) {
    Levels.Left /= static_cast<double>(Taken);
    Levels.Right /= static_cast<double>(Taken);
  }
  return Levels;
}

std::string StreamFault(const std::vector<TProbeEvent>& AEvents) {
  bool Started = false;
  for (size_t I = 0; I < AEvents.size(); ++I) {
    const TProbeEvent& E = AEvents[I];
    const std::string At = " at event " + std::to_string(I);
    switch (E.Kind) {
      case TProbeEvent::ekStart:
        if (E.Rate != 44100 || E.Bits != 16 || E.Channels != 2)
          return "start notice of another format" + At;
        Started = true;
        break;
      case TProbeEvent::ekStop:
        // A stop closes the stream, so a buffer before the next start notice is a fault.
        Started = false;
        break;
      case TProbeEvent::ekBuffer:
        if (!Started) return "buffer outside a started stream" + At;
        if (E.Frames != 512 || E.Rate != 44100 || E.Bits != 16 || E.Channels != 2)
          return "buffer of " + std::to_string(E.Frames) + " frames, " + std::to_string(E.Rate) +
                 " Hz, " + std::to_string(E.Bits) + " bits, " + std::to_string(E.Channels) +
                 " channels" + At;
        break;
    }
  }
  // An empty string means no fault; an empty log passes too.
  return {};
}

std::optional<std::chrono::steady_clock::time_point> FirstLoud(
    const TAudioProbe& AProbe, std::chrono::steady_clock::time_point AFrom,
    std::chrono::milliseconds ATimeout, int AThreshold) {
  std::optional<std::chrono::steady_clock::time_point> Found;
  AProbe.WaitFor(
      [&](const std::vector<TProbeEvent>& AEvents) {
        // Each wake rescans the whole log and takes the earliest buffer strictly after AFrom. Only
        // the left peak is compared, and it must be strictly greater than AThreshold.
        for (const auto& E : AEvents)
          if (E.Kind == TProbeEvent::ekBuffer && E.Time > AFrom && E.PeakLeft > AThreshold) {
            Found = E.Time;
            return true;
          }
        return false;
      },
      ATimeout);
  return Found;
}
