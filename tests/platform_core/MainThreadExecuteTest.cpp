/*
 * Tests TMainThreadExecute, which runs procedures on the main thread, either at once or by posting
 * a wake-up to TMainThreadPump. Entries queued from other threads wait in FIFO order behind a
 * single posted wake-up. An entry can be skipped if it already waits. Entries can be dropped by
 * tag or all at once, and the queue can be drained without a pump through RunWaiting.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "MainThreadExecute.h"
#include "MainThreadPump.h"

namespace {

// Writes its Id into the shared log when run; the log is held by reference and has to outlive
// every run.
struct TCountingProc : IMainThreadProc {
  std::vector<int>& Log;
  int Id;
  TCountingProc(std::vector<int>& ALog, int AId) : Log(ALog), Id(AId) {}
  void Run() override { Log.push_back(Id); }
};

// Calls `AWork` from another thread, as the audio thread would.
template <class F>
void FromOtherThread(F AWork) {
  // Joins before returning, so every entry is queued by the time the caller checks.
  std::thread T(AWork);
  T.join();
}

}  // namespace

TEST(MainThreadExecute, RunsAtOnceOnTheMainThread) {
  TMainThreadPump Pump;
  auto Executor = TMainThreadExecute::Create();
  std::vector<int> Log;
  // Not forced and already on the main thread, so the procedure runs inside Execute and nothing is
  // posted.
  Executor->Execute(false, std::make_shared<TCountingProc>(Log, 1), false);
  EXPECT_EQ(Log, std::vector<int>{1});
  EXPECT_EQ(Pump.PostedCount(), 0u);
  // A forced post waits for the pump even on the main thread.
  Executor->Execute(true, std::make_shared<TCountingProc>(Log, 2), false);
  EXPECT_EQ(Log.size(), 1u);
  Pump.RunAll();
  EXPECT_EQ(Log, (std::vector<int>{1, 2}));
}

TEST(MainThreadExecute, FifoWithOneWakeUpWhileEntriesWait) {
  TMainThreadPump Pump;
  auto Executor = TMainThreadExecute::Create();
  std::vector<int> Log;
  auto Same = std::make_shared<TCountingProc>(Log, 7);
  FromOtherThread([&] {
    for (int I = 0; I < 3; ++I)
      Executor->Execute(false, std::make_shared<TCountingProc>(Log, I), false);
    Executor->Execute(false, Same, false);
    Executor->Execute(false, Same, false);  // appended again
    Executor->Execute(false, Same, true);   // ignored: it already waits
  });
  // Five entries, yet only one wake-up was posted while they waited.
  EXPECT_EQ(Pump.PostedCount(), 1u);
  EXPECT_EQ(Executor->WaitingCount(), 5u);
  Pump.RunAll();
  // One run drains them all in the order they came.
  EXPECT_EQ(Log, (std::vector<int>{0, 1, 2, 7, 7}));
  // After a run, the next entry wakes the main thread again.
  FromOtherThread([&] { Executor->Execute(false, Same, false); });
  EXPECT_EQ(Pump.PostedCount(), 1u);
}

TEST(MainThreadExecute, ClearAndDestructionDropWaitingEntries) {
  TMainThreadPump Pump;
  std::vector<int> Log;
  auto Executor = TMainThreadExecute::Create();
  int Tag = 0;
  FromOtherThread([&] {
    // Only the first entry carries the tag, so Clear(&Tag) leaves the second and Clear() removes
    // it too.
    Executor->Execute(false, std::make_shared<TCountingProc>(Log, 1), false, &Tag);
    Executor->Execute(false, std::make_shared<TCountingProc>(Log, 2), false);
  });
  Executor->Clear(&Tag);
  EXPECT_EQ(Executor->WaitingCount(), 1u);
  Executor->Clear();
  EXPECT_EQ(Executor->WaitingCount(), 0u);
  FromOtherThread(
      [&] { Executor->Execute(false, std::make_shared<TCountingProc>(Log, 3), false); });
  // The executor goes while its wake-up is still posted; running that wake-up must neither run
  // entry 3 nor touch the executor.
  Executor.reset();
  Pump.RunAll();  // the wake-up finds its executor gone
  EXPECT_TRUE(Log.empty());
}

TEST(MainThreadExecute, WithoutAWakeUpEntriesWait) {
  std::vector<int> Log;
  auto Executor = TMainThreadExecute::Create();
  FromOtherThread(
      [&] { Executor->Execute(false, std::make_shared<TCountingProc>(Log, 1), false); });
  EXPECT_EQ(Executor->WaitingCount(), 1u);
  // With no pump, nothing runs until RunWaiting drains the queue on this thread.
  Executor->RunWaiting();
  EXPECT_EQ(Log, std::vector<int>{1});
}
