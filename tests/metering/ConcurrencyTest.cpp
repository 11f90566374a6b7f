// One thread streams buffers into a meter and a delay line, as the audio
// thread does, while the main thread restarts the stream and changes every
// setting that the window can change, and drains the reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "ALDelayLine.h"
#include "ALPPMMeter.h"
#include "MainThreadPump.h"
#include "StreamFixture.h"

TEST(Concurrency, StreamingWhileTheMainThreadChangesEverything) {
  TMainThreadPump Pump;
  TTestStream Stream;
  TALPPMMeter Meter;
  TALDelayLine Line;
  std::atomic<uint64_t> DelayedFrames{0};
  TALOWAudioSinkPin DelayOut([&](const TOWNotifyOperation& Op) {
    if (auto* B = dynamic_cast<const TOWSuppliedBufferOperation*>(&Op))
      DelayedFrames += B->Value->GetSize();
  });
  Stream.Pin.Connect(Meter.InputPin());
  Stream.Pin.Connect(Line.InputPin());
  Line.OutputPin().Connect(DelayOut);

  // Both channels carry the same signal, so every complete report holds two
  // equal values; a half-written one would not.
  struct TDelivery {
    int Channel;
    double Value;
  };
  std::vector<TDelivery> Deliveries;
  Meter.SetOnValueChange([&](TALCommonMeter*, int C, double V, double, double) {
    Deliveries.push_back({C, V});
  });
  Stream.Start();

  std::atomic<bool> Stop{false};
  std::thread Audio([&] {
    // The stream's own frame counter belongs to this thread; the main thread
    // only sends start notices through the pin.
    TTestStream Source;
    while (!Stop) {
      auto B = Source.MakeBuffer(512, [](int64_t F, int) {
        return int32_t(20000 * std::sin(F * 0.05) * ((F / 9000) % 2));
      });
      Stream.Pin.SubmitBuffer(B);
    }
  });

  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int Round = 0; std::chrono::steady_clock::now() < End; ++Round) {
    switch (Round % 8) {
      case 0:
        Stream.Start();
        break;
      case 1:
        Meter.SetPeriod(Round % 3 == 0 ? 100 : 7 + Round % 40);
        break;
      case 2:
        Meter.SetCountChannels(2 + Round % 5);
        break;  // a stereo stream keeps 2 active
      case 3:
        Meter.SetHalfLife(Round % 5 == 0 ? 0 : 10 + Round % 2000);
        break;
      case 4:
        Line.DelayValue().SetValue(Round % 300);
        break;
      case 5:
        Line.SetEnabled(Round % 3 != 0);
        break;
      case 6:
        Line.DelayValue().SetMode(Round % 2 ? dmSamples : dmMilliseconds);
        break;
      case 7:
        Pump.RunAll();
        break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  Stop = true;
  Audio.join();
  Pump.RunAll();

  ASSERT_GT(Deliveries.size(), 10u);
  EXPECT_GT(DelayedFrames.load(), 0u);
  for (size_t I = 0; I < Deliveries.size(); ++I) {
    const auto& D = Deliveries[I];
    EXPECT_TRUE(std::isfinite(D.Value));
    if (D.Channel == 1) {
      ASSERT_GT(I, 0u);
      EXPECT_EQ(Deliveries[I - 1].Channel, 0) << I;
      EXPECT_EQ(Deliveries[I - 1].Value, D.Value) << I;
    }
  }
}

TEST(Concurrency, HandlersAndPinSinksMayCallSettersWhileThePeriodChanges) {
  // The value handler called at once in the audio thread, and a sink linked
  // to an output pin, each call setters that take the component lock, while
  // the main thread keeps changing the period (which holds that lock while
  // it makes new blocks). Neither thread may wait for the other.
  //
  // The sink also takes away the pin that is passing it a value, and the
  // audio thread puts the pin back and links the sink to it again. The
  // processing lets go of the pin later in the same call; freeing a pin
  // takes its link lock, which a delivery holds while its sink calls the
  // meter's setters, so that must happen outside the meter's locks.
  TMainThreadPump Pump;
  TTestStream Stream;
  TALPPMMeter Meter;
  Meter.SetSynchronizeType(stNone);
  Meter.SetPeriod(5);
  std::atomic<int> HandlerCalls{0}, SinkCalls{0};
  const std::thread::id Main = std::this_thread::get_id();
  Meter.SetOnValueChange([&](TALCommonMeter*, int, double, double, double) {
    if (std::this_thread::get_id() == Main) return;  // the reports, drained below
    ++HandlerCalls;
    Meter.SetHalfLife(HandlerCalls % 2 ? 300 : 400);
  });
  TOWRealRangedSinkPin Sink([&](double, double, double) {
    ++SinkCalls;
    Meter.SetMode(vmLinear);
    Meter.SetSynchronizeType(stNone);
    if (SinkCalls % 3 == 0) Meter.SetCountChannels(1);
  });
  Meter.OutputPins().GetPin(1).Connect(Sink);
  Stream.Pin.Connect(Meter.InputPin());
  Stream.Start();

  std::atomic<bool> Done{false};
  std::thread Audio([&] {
    TTestStream Source;
    for (int B = 0; B < 300; ++B) {
      if (Meter.GetCountChannels() == 1) {
        Meter.SetCountChannels(2);
        Meter.OutputPins().GetPin(1).Connect(Sink);
      }
      Stream.Pin.SubmitBuffer(Source.MakeBuffer(
          512, [](int64_t F, int C) { return int32_t((F * 7919 + C * 104729) % 20001 - 10000); }));
    }
    Done = true;
  });
  for (int Round = 0; !Done; ++Round) {
    Meter.SetPeriod(Round % 2 ? 5 : 6);
    if (Round % 16 == 0) Pump.RunAll();
  }
  Audio.join();
  Pump.RunAll();
  EXPECT_GT(HandlerCalls.load(), 100);
  EXPECT_GT(SinkCalls.load(), 100);
}
