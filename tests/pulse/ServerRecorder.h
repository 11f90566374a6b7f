// A recorder over the private sound server, on a connection of its own,
// with a way to wait for the server's first list of sources.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "CAudioRecord.h"
#include "PulseDeviceBackend.h"
#include "PulseLoop.h"

class TServerRecorder {
 public:
  TServerRecorder() {
    FRec = std::make_unique<TCAudioRecord>(std::make_unique<TPulseDeviceBackend>(FLoop, [this] {
      std::lock_guard Guard(FMutex);
      ++FLists;
      FChanged.notify_all();
    }));
    FLoop.Start();
  }
  TCAudioRecord* operator->() { return FRec.get(); }
  // Waits until the server has listed its sources on `ACount` connections
  // (one more each time it comes back); false after the timeout.
  bool WaitForList(int ACount = 1, std::chrono::milliseconds ATimeout = std::chrono::seconds(6)) {
    std::unique_lock Guard(FMutex);
    return FChanged.wait_for(Guard, ATimeout, [&] { return FLists >= ACount; });
  }

 private:
  TPulseLoop FLoop;
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FLists = 0;
  std::unique_ptr<TCAudioRecord> FRec;
};
