// The executor's wake-up on the Qt event loop: work handed over from other
// threads runs in the loop's thread, and a meter's reports reach it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include "ALPPMMeter.h"
#include "MainThread.h"
#include "MainThreadExecute.h"
#include "QtMainThreadWakeUp.h"

namespace {

// Runs the event loop until `ADone` holds or five seconds pass.
template <class TDone>
bool RunLoopUntil(TDone&& ADone) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ADone() && std::chrono::steady_clock::now() < Deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ADone();
}

int Argc = 1;
char Name[] = "test";
char* Argv[] = {Name, nullptr};

}  // namespace

TEST(QtMainThreadWakeUpTest, WorkFromOtherThreadsRunsInTheLoopThreadInOrder) {
  QCoreApplication App(Argc, Argv);
  std::vector<int> Order;
  bool AllOnMain = true;
  {
    TQtMainThreadWakeUp WakeUp;
    auto Executor = TMainThreadExecute::Create();
    std::thread Worker([&] {
      for (int I = 0; I < 100; ++I)
        Executor->Execute(true, [&, I] {
          AllOnMain &= TMainThread::IsMainThread();
          Order.push_back(I);
        });
    });
    Worker.join();
    ASSERT_TRUE(RunLoopUntil([&] { return Order.size() == 100; }));
    for (int I = 0; I < 100; ++I) EXPECT_EQ(Order[I], I);
    EXPECT_TRUE(AllOnMain);

    // Work queued when the binding goes is dropped, not run later.
    Executor->Execute(true, [&] { Order.push_back(-1); });
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(Order.size(), 100u);
  EXPECT_FALSE(TMainThread::Post([] {}));
}

TEST(QtMainThreadWakeUpTest, MeterReportsReachTheLoopThread) {
  QCoreApplication App(Argc, Argv);
  TQtMainThreadWakeUp WakeUp;
  TALPPMMeter Meter;
  std::atomic<int> Reports{0};
  std::atomic<bool> OffMain{false};
  double Left = 0;
  Meter.SetOnValueChange([&](TALCommonMeter*, int AChannel, double AValue, double, double) {
    OffMain = OffMain || !TMainThread::IsMainThread();
    if (AChannel == 0) Left = AValue;
    ++Reports;
  });
  TALOWAudioSourcePin Source;
  Meter.InputPin().Connect(Source);
  Source.SendStartWave(MakePcmWaveFormat(44100, 16, 2));

  // A second of a half-scale tone, handed over from a thread of its own.
  std::thread Wave([&] {
    for (int B = 0, Frame = 0; B < 86; ++B) {
      auto Buffer = TALAudioBuffer::CreateSizeEx(44100, 16, 2, 512, 3);
      auto* Samples = reinterpret_cast<int16_t*>(Buffer->ModifyData());
      for (int I = 0; I < 512; ++I, ++Frame)
        Samples[2 * I] = Samples[2 * I + 1] = static_cast<int16_t>(
            std::lround(16384 * std::sin(2 * std::numbers::pi * 1000.0 * Frame / 44100.0)));
      Source.SubmitBuffer(std::move(Buffer));
    }
  });
  Wave.join();
  ASSERT_TRUE(RunLoopUntil([&] { return Reports > 0; }));
  EXPECT_FALSE(OffMain);
  EXPECT_NEAR(Left, 16384, 164);
  Meter.InputPin().Disconnect();
}
