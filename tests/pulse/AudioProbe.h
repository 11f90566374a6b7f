// A test sink that records every notice it receives, with the buffers'
// formats and per-channel peaks, and lets the test wait for a condition.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "OWPins.h"

struct TProbeEvent {
  enum TKind { ekStart, ekStop, ekBuffer } Kind;
  std::chrono::steady_clock::time_point Time;
  std::thread::id Thread;
  // Buffers: their format and size; start notices: the announced format.
  uint32_t Frames = 0;
  uint32_t Rate = 0;
  uint16_t Bits = 0;
  uint16_t Channels = 0;
  // Buffers: the largest sample magnitude of each channel.
  int PeakLeft = 0;
  int PeakRight = 0;
};

class TAudioProbe {
 public:
  TAudioProbe();
  TALOWAudioSinkPin& Pin() { return FPin; }

  std::vector<TProbeEvent> Events() const;
  size_t Count() const;
  // Waits until `ACondition` holds for the events so far, or the timeout
  // passes; returns whether it held.
  bool WaitFor(const std::function<bool(const std::vector<TProbeEvent>&)>& ACondition,
               std::chrono::milliseconds ATimeout) const;
  // Waits for a start notice at index `AFrom` or later that is followed by
  // `ABuffers` buffers; returns the index of that start notice, or -1.
  int WaitForStart(size_t AFrom, size_t ABuffers, std::chrono::milliseconds ATimeout) const;

 private:
  void Handle(const TOWNotifyOperation& AOperation);
  mutable std::mutex FMutex;
  mutable std::condition_variable FChanged;
  std::vector<TProbeEvent> FEvents;
  TALOWAudioSinkPin FPin;
};

// The mean of the buffers' peaks per channel over the last `ACount` buffers
// of `AEvents` (after `AFrom`).
struct TProbeLevels {
  double Left = 0;
  double Right = 0;
};
// When the first buffer after `AFrom` whose left peak passes `AThreshold`
// arrived; nothing when none arrives within `ATimeout`.
std::optional<std::chrono::steady_clock::time_point> FirstLoud(
    const TAudioProbe& AProbe, std::chrono::steady_clock::time_point AFrom,
    std::chrono::milliseconds ATimeout, int AThreshold);

TProbeLevels LastLevels(const std::vector<TProbeEvent>& AEvents, size_t AFrom, size_t ACount);

// Every buffer is 512 frames of stereo 16-bit at 44100 Hz, every start
// notice announces that format, and no buffer comes outside a started
// stream. Returns a description of the first fault, or an empty string.
std::string StreamFault(const std::vector<TProbeEvent>& AEvents);
