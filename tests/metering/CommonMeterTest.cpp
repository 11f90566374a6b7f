#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "ALCommonMeter.h"
#include "MainThreadPump.h"
#include "StreamFixture.h"

namespace {

// A meter whose value per channel is the last sample of its period block;
// it records the block of channel 0 of every period.
class TProbeMeter : public TALCommonMeter {
 public:
  std::vector<std::vector<float>> Blocks;
  // When set, the value of every channel regardless of the samples.
  std::function<double(int AChannel)> FixedValue;
  // Written into channel 0's block after each period, to see whether the
  // next period writes it.
  bool MarkBlocks = false;

  float* Block(int AChannel) { return ChannelBlock(AChannel); }

 protected:
  void CalculateValues(TALChannelReals& AValues) override {
    const int N = GetPeriodSamples();
    Blocks.emplace_back(ChannelBlock(0), ChannelBlock(0) + N);
    for (int I = 0; I < GetActiveChannels(); ++I)
      AValues[I] = FixedValue ? FixedValue(I) : ChannelBlock(I)[N - 1];
    if (MarkBlocks) std::fill(ChannelBlock(0), ChannelBlock(0) + N, -1.0f);
  }
};

struct TReport {
  int Channel;
  double Value, Min, Max;
  std::thread::id Thread;
};

struct TMeterFixture : ::testing::Test {
  TMainThreadPump Pump;
  TProbeMeter Meter;
  TTestStream Stream;
  std::vector<TReport> Reports;

  void SetUp() override {
    Stream.Pin.Connect(Meter.InputPin());
    Meter.SetOnValueChange([this](TALCommonMeter*, int C, double V, double Min, double Max) {
      Reports.push_back({C, V, Min, Max, std::this_thread::get_id()});
    });
  }
  // Runs `AWork` on another thread, as the audio thread would, so that the
  // reports wait for the pump.
  template <class F>
  void InAudioThread(F AWork) {
    std::thread T(AWork);
    T.join();
  }
  static int32_t FrameIndex(int64_t AFrame, int) { return int32_t(AFrame % 30000); }
};

}  // namespace

TEST_F(TMeterFixture, NewMeterDefaults) {
  TProbeMeter Fresh;
  EXPECT_EQ(Fresh.GetCountChannels(), 2);
  EXPECT_EQ(Fresh.OutputPins().Count(), 2u);
  EXPECT_EQ(Fresh.GetActiveChannels(), 0);
  EXPECT_EQ(Fresh.GetPeriod(), 100u);
  EXPECT_EQ(Fresh.GetMode(), vmLinear);
  EXPECT_EQ(Fresh.GetSynchronizeType(), stSingleBuffer);
  EXPECT_EQ(Fresh.GetOnValueChange(), nullptr);
  EXPECT_EQ(Fresh.GetInternalBufferCount(), 0u);
  EXPECT_EQ(Fresh.GetBufferQueue().Count(), 0u);
}

TEST_F(TMeterFixture, CountChannelsIsClampedAndKeepsExistingPins) {
  const std::pair<int, int> Cases[] = {{0, 1}, {-3, 1}, {33, 32}, {32, 32}, {4, 4}};
  for (auto [Set, Expected] : Cases) {
    Meter.SetCountChannels(Set);
    EXPECT_EQ(Meter.GetCountChannels(), Expected) << Set;
  }
  auto* Pin0 = &Meter.OutputPins().GetPin(0);
  Pin0->SubmitValueRange(5, 0, 1);
  Meter.SetCountChannels(2);
  EXPECT_EQ(&Meter.OutputPins().GetPin(0), Pin0);
  EXPECT_EQ(Meter.OutputPins().GetPin(0).GetValue(), 5);
  Meter.SetCountChannels(3);
  EXPECT_EQ(Meter.OutputPins().GetPin(2).GetValue(), 0);
}

TEST_F(TMeterFixture, StartNoticeSetsTheStreamUp) {
  struct Case {
    uint16_t Bits, Channels;
    int Count;
    int Active;
    double Max;
    size_t Blocks;
  };
  const Case Cases[] = {
      {16, 2, 2, 2, 32767, 2}, {16, 2, 1, 1, 32767, 2},   {16, 1, 2, 1, 32767, 1},
      {8, 2, 2, 2, 127, 2},    {24, 2, 2, 2, 8388607, 2}, {32, 2, 2, 2, 2147483647, 2},
  };
  for (const auto& C : Cases) {
    TProbeMeter M;
    M.SetCountChannels(C.Count);
    TTestStream S(44100, C.Bits, C.Channels);
    S.Pin.Connect(M.InputPin());
    S.Start();
    EXPECT_EQ(M.GetActiveChannels(), C.Active) << C.Bits << "/" << C.Channels;
    EXPECT_EQ(M.GetFullScale(), C.Max);
    EXPECT_EQ(M.GetInternalBufferCount(), C.Blocks);
  }
  Stream.Start();
  Meter.SetCountChannels(8);
  EXPECT_EQ(Meter.GetActiveChannels(), 2);
}

TEST_F(TMeterFixture, PeriodsAreCutIndependentlyOfBufferSizes) {
  Stream.Start();
  std::vector<int> PeriodAtBuffer;
  for (int B = 1; B <= 35; ++B) {
    const size_t Before = Meter.Blocks.size();
    Stream.Send(512, FrameIndex);
    if (Meter.Blocks.size() != Before) PeriodAtBuffer.push_back(B);
    if (B == 9) {
      EXPECT_EQ(Meter.GetLastBufferPos(), 314);
      EXPECT_EQ(Meter.GetBufferQueue().Count(), 1u);
      EXPECT_EQ(Meter.GetBufferQueue().SamplesInBuffer() - Meter.GetLastBufferPos(), 198);
    }
  }
  EXPECT_EQ(PeriodAtBuffer, (std::vector<int>{9, 18, 26, 35}));
  // Each period continues at the frame after the last one read.
  ASSERT_EQ(Meter.Blocks.size(), 4u);
  for (size_t P = 0; P < 4; ++P) {
    EXPECT_EQ(Meter.Blocks[P].front(), float(P * 4410)) << P;
    EXPECT_EQ(Meter.Blocks[P].back(), float(P * 4410 + 4409)) << P;
  }
}

TEST_F(TMeterFixture, OnePeriodOfUnreadFramesWaitsForMore) {
  Stream.Start();
  Stream.Send(4410, FrameIndex);
  EXPECT_TRUE(Meter.Blocks.empty());
  Stream.Send(1, FrameIndex);
  EXPECT_EQ(Meter.Blocks.size(), 1u);
  // A buffer of no frames is harmless.
  Stream.Send(0, FrameIndex);
  EXPECT_EQ(Meter.Blocks.size(), 1u);
}

TEST_F(TMeterFixture, PeriodLengthEdges) {
  Stream.Start();
  Meter.SetPeriod(100000);
  EXPECT_EQ(Meter.GetPeriodSamples(), int((uint64_t{100000} * 44100 % (uint64_t{1} << 32)) / 1000));
  Meter.SetPeriod(0);
  EXPECT_EQ(Meter.GetPeriodSamples(), 1);
  Stream.Send(512, FrameIndex);
  EXPECT_EQ(Meter.Blocks.size(), 511u);
  EXPECT_EQ(Meter.GetBufferQueue().SamplesInBuffer() - Meter.GetLastBufferPos(), 1);
}

TEST_F(TMeterFixture, NewPeriodMakesNewBlocksOnlyWhenItChanges) {
  Meter.SetPeriod(50);
  EXPECT_EQ(Meter.GetInternalBufferCount(), 0u);  // no stream yet
  Stream.Start();
  float* Before = Meter.Block(0);
  Meter.SetPeriod(50);
  EXPECT_EQ(Meter.Block(0), Before);
  Stream.Send(3000, FrameIndex);  // one period of 2205 frames
  Meter.SetPeriod(20);            // 882 frames; the read position stays
  Stream.Send(100, FrameIndex);   // 895 unread frames
  ASSERT_EQ(Meter.Blocks.size(), 2u);
  EXPECT_EQ(Meter.Blocks[1].size(), 882u);
  EXPECT_EQ(Meter.Blocks[1].front(), 2205.0f);
}

TEST_F(TMeterFixture, SamplesAreConvertedToTheirIntegerValues) {
  struct Case {
    uint16_t Bits;
    int32_t Stored;  // as the stream's bytes hold it
    float Expected;
  };
  const Case Cases[] = {
      {8, 128, 128.0f},  // the offset of unsigned 8-bit samples stays
      {16, -32768, -32768.0f},
      {24, 0x800000, -8388608.0f},  // bytes 00 00 80
      {24, 0x7FFFFF, 8388607.0f},   // bytes FF FF 7F
      {32, -2147483647 - 1, -2147483648.0f},
  };
  for (const auto& C : Cases) {
    TProbeMeter M;
    TTestStream S(44100, C.Bits, 2);
    S.Pin.Connect(M.InputPin());
    S.Start();
    S.Send(4411, [&](int64_t, int Ch) { return Ch == 0 ? C.Stored : 0; });
    ASSERT_EQ(M.Blocks.size(), 1u);
    EXPECT_EQ(M.Blocks[0][0], C.Expected) << C.Bits;
    EXPECT_EQ(M.Blocks[0][4409], C.Expected) << C.Bits;
  }
}

TEST_F(TMeterFixture, OtherSampleWidthsAreNotConverted) {
  TProbeMeter M;
  M.MarkBlocks = true;
  TTestStream S(44100, 20, 2);
  S.Pin.Connect(M.InputPin());
  S.Start();
  S.Send(4411, FrameIndex);
  S.Send(4410, FrameIndex);
  ASSERT_EQ(M.Blocks.size(), 2u);
  EXPECT_EQ(M.Blocks[1][0], -1.0f);  // the mark of the period before
  EXPECT_EQ(M.Blocks[1][4409], -1.0f);
}

namespace {

// A meter whose new period blocks hold a pattern, as fresh heap memory may.
class TLitteredMeter : public TProbeMeter {
 protected:
  ISLBlockBufferPtr NewBlock(size_t ABytes) override {
    auto Block = TProbeMeter::NewBlock(ABytes);
    std::memset(Block->Modify(), 0x5A, ABytes);
    return Block;
  }
};

}  // namespace

TEST(CommonMeter, BlocksThatNoConversionWritesStartSilent) {
  // Blocks are new at a stream start and at a change of period; at a width
  // without a conversion they keep their content, which must be silence.
  for (uint16_t Bits : {12, 20, 40, 64}) {
    SCOPED_TRACE(Bits);
    TMainThreadPump Pump;
    TLitteredMeter Meter;
    TTestStream Stream(44100, Bits, 2);
    Stream.Pin.Connect(Meter.InputPin());
    Stream.Start();
    Stream.SendConstant(4411, 0);  // one period of 4410 frames
    Meter.SetPeriod(20);
    Stream.SendConstant(1764, 0);  // two periods of 882 frames
    ASSERT_EQ(Meter.Blocks.size(), 3u);
    for (const auto& Block : Meter.Blocks)
      for (float Sample : Block) ASSERT_EQ(Sample, 0.0f);
    EXPECT_EQ(Meter.Block(1)[881], 0.0f);
  }
}

TEST_F(TMeterFixture, DecibelValuesAndRanges) {
  struct Case {
    uint16_t Bits;
    double Min;
  };
  for (auto C : {Case{8, -42.08}, Case{16, -90.31}, Case{24, -138.47}, Case{32, -186.64}}) {
    TProbeMeter M;
    M.SetMode(vmDecibel);
    M.FixedValue = [](int) { return 1.0; };
    std::vector<TReport> Got;
    M.SetOnValueChange([&](TALCommonMeter*, int Ch, double V, double Min, double Max) {
      Got.push_back({Ch, V, Min, Max, {}});
    });
    TTestStream S(44100, C.Bits, 2);
    S.Pin.Connect(M.InputPin());
    S.Start();
    S.Send(4411, FrameIndex);
    ASSERT_EQ(Got.size(), 2u);
    EXPECT_NEAR(Got[0].Min, C.Min, 0.005) << C.Bits;
    EXPECT_NEAR(Got[0].Max, 6.02, 0.005) << C.Bits;
  }

  Meter.SetMode(vmDecibel);
  const std::pair<double, double> Values[] = {
      {16383.5, 0.0}, {32767, 6.0206}, {0, -90.309}, {0.25, -96.329}};  // below the range
  for (auto [Linear, Db] : Values) {
    Meter.FixedValue = [Linear = Linear](int) { return Linear; };
    Reports.clear();
    Stream.Start();
    Stream.Send(4411, FrameIndex);
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_NEAR(Reports[0].Value, Db, 0.0005) << Linear;
  }
}

TEST_F(TMeterFixture, SingleBufferDeliversTheLatestValuesOnce) {
  Stream.Start();
  InAudioThread([&] {
    for (int P = 0; P < 4; ++P) Stream.Send(4410, FrameIndex);
    Stream.Send(1, FrameIndex);
  });
  EXPECT_TRUE(Reports.empty());
  EXPECT_EQ(Meter.WaitingReports(), 1u);
  Pump.RunAll();
  ASSERT_EQ(Reports.size(), 2u);
  EXPECT_EQ(Reports[0].Channel, 0);
  EXPECT_EQ(Reports[1].Channel, 1);
  EXPECT_EQ(Reports[0].Value, 4.0 * 4410 - 1);  // the last sample of the fourth period
  EXPECT_EQ(Reports[0].Max, 32767);
  EXPECT_EQ(Reports[0].Min, 0);
}

TEST_F(TMeterFixture, QueueDeliversEveryPeriodWithTheCallsLatestValues) {
  Meter.SetSynchronizeType(stQueue);
  Stream.Start();
  InAudioThread([&] { Stream.Send(2 * 4410 + 1, FrameIndex); });
  Pump.RunAll();
  ASSERT_EQ(Reports.size(), 4u);
  for (const auto& R : Reports) EXPECT_EQ(R.Value, 8819.0);
}

TEST_F(TMeterFixture, NoneCallsChangedChannelsAtOnceInTheAudioThread) {
  Meter.SetSynchronizeType(stNone);
  Meter.FixedValue = [](int Ch) { return Ch == 0 ? 1.0 : 0.0; };  // channel 1 equals its pin's 0
  Stream.Start();
  std::thread::id Audio;
  InAudioThread([&] {
    Audio = std::this_thread::get_id();
    Stream.Send(4411, FrameIndex);
  });
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Channel, 0);
  EXPECT_EQ(Reports[0].Thread, Audio);
  EXPECT_EQ(Meter.OutputPins().GetPin(0).GetValue(), 1.0);
  Pump.RunAll();
  ASSERT_EQ(Reports.size(), 3u);  // the report then gives both channels
  EXPECT_EQ(Reports[1].Channel, 0);
  EXPECT_EQ(Reports[2].Channel, 1);
  EXPECT_EQ(Reports[2].Thread, std::this_thread::get_id());
}

TEST_F(TMeterFixture, WaitingReportsAreDroppedByHandlerRemovalStopAndRestart) {
  Stream.Start();
  InAudioThread([&] { Stream.Send(4411, FrameIndex); });
  Meter.SetOnValueChange(nullptr);
  Pump.RunAll();
  EXPECT_TRUE(Reports.empty());

  SetUp();  // handler back
  InAudioThread([&] { Stream.Send(4410, FrameIndex); });
  EXPECT_EQ(Meter.WaitingReports(), 1u);
  Stream.Pin.SendStop();
  EXPECT_EQ(Meter.WaitingReports(), 0u);
  const int64_t Queued = Meter.GetBufferQueue().SamplesInBuffer() - Meter.GetLastBufferPos();
  EXPECT_EQ(Queued, 1);  // frames stay queued after a stop

  InAudioThread([&] { Stream.Send(4410, FrameIndex); });
  EXPECT_EQ(Meter.WaitingReports(), 1u);
  Stream.Start();
  EXPECT_EQ(Meter.WaitingReports(), 0u);
  EXPECT_EQ(Meter.GetBufferQueue().Count(), 0u);
  EXPECT_EQ(Meter.GetLastBufferPos(), 0);
  Pump.RunAll();
  EXPECT_TRUE(Reports.empty());
}

TEST_F(TMeterFixture, ABufferOfAnotherFrameSizeIsNotRead) {
  Stream.Start();
  TTestStream Mono(44100, 16, 1);
  Stream.Pin.SubmitBuffer(Mono.MakeBuffer(8000, FrameIndex));
  EXPECT_EQ(Meter.GetBufferQueue().Count(), 0u);
}

namespace {

// A meter whose period blocks cannot be had while `Refuse` is set.
class TTightMeter : public TProbeMeter {
 public:
  bool Refuse = false;

 protected:
  ISLBlockBufferPtr NewBlock(size_t ABytes) override {
    if (Refuse) throw std::bad_alloc();
    return TProbeMeter::NewBlock(ABytes);
  }
};

}  // namespace

TEST(CommonMeter, PeriodBlocksThatCannotBeHadLeaveTheMeterSilentUntilAPeriodFits) {
  TMainThreadPump Pump;
  TTestStream Stream;
  TTightMeter Meter;
  int Reports = 0;
  Meter.SetOnValueChange([&](TALCommonMeter*, int, double, double, double) { ++Reports; });
  // Another listener of the same stream.
  int64_t Heard = 0;
  TALOWAudioSinkPin Other([&](const TOWNotifyOperation& Op) {
    if (auto* B = dynamic_cast<const TOWSuppliedBufferOperation*>(&Op))
      Heard += B->Value->GetSize();
  });
  Stream.Pin.Connect(Meter.InputPin());
  Stream.Pin.Connect(Other);
  Stream.Start();
  Stream.Send(4411, TMeterFixture::FrameIndex);
  EXPECT_EQ(Reports, 2);

  Meter.Refuse = true;
  EXPECT_NO_THROW(Meter.SetPeriod(200));
  EXPECT_EQ(Meter.GetPeriod(), 200u);
  EXPECT_EQ(Meter.GetInternalBufferCount(), 0u);
  for (int B = 0; B < 20; ++B) Stream.Send(512, TMeterFixture::FrameIndex);
  EXPECT_EQ(Reports, 2);
  EXPECT_EQ(Meter.GetBufferQueue().Count(), 0u);  // nothing piles up meanwhile
  EXPECT_EQ(Heard, 4411 + 20 * 512);

  // A period whose blocks can be had brings it back, from the next buffer.
  Meter.Refuse = false;
  Meter.SetPeriod(100);
  const size_t BlocksBefore = Meter.Blocks.size();
  Stream.Send(4411, TMeterFixture::FrameIndex);
  EXPECT_EQ(Reports, 4);
  ASSERT_EQ(Meter.Blocks.size(), BlocksBefore + 1);
  EXPECT_EQ(Meter.Blocks.back().front(), float((4411 + 20 * 512) % 30000));

  // So does a stream start.
  Meter.Refuse = true;
  EXPECT_NO_THROW(Meter.SetPeriod(20));
  Meter.Refuse = false;
  Stream.Start();
  Stream.Send(883, TMeterFixture::FrameIndex);  // one period of 882 frames
  EXPECT_EQ(Reports, 6);
}

TEST(CommonMeter, AStreamWhoseFramesAreShorterThanTheirSamplesIsNotRead) {
  // A start notice for two channels whose frames have room for one sample,
  // then buffers of that frame size: each frame would be read past its end.
  for (uint16_t Bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(Bits);
    TMainThreadPump Pump;
    TProbeMeter Meter;
    int Reports = 0;
    Meter.SetOnValueChange([&](TALCommonMeter*, int, double, double, double) { ++Reports; });
    TTestStream Mono(44100, Bits, 1);
    TALWaveFormatExtensible Format = MakePcmWaveFormat(44100, Bits, 2);
    Format.Format.nBlockAlign = Mono.Format().Format.nBlockAlign;
    Mono.Pin.Connect(Meter.InputPin());
    Mono.Pin.SendStartWave(Format);
    for (int B = 0; B < 3; ++B) Mono.Send(4410, TMeterFixture::FrameIndex);
    EXPECT_EQ(Meter.GetBufferQueue().Count(), 0u);
    EXPECT_TRUE(Meter.Blocks.empty());
    EXPECT_EQ(Reports, 0);
  }
}

namespace {

// A meter that only counts its periods and reports the count.
class TCountingMeter : public TALCommonMeter {
 public:
  int64_t Periods = 0;

 protected:
  void CalculateValues(TALChannelReals& AValues) override { AValues[0] = double(++Periods); }
};

}  // namespace

TEST(CommonMeter, ABufferOfTwoToThe31FramesOrMoreIsCountedWhole) {
  // 20-bit samples are counted but not converted, so a buffer may claim more
  // frames than its few bytes hold.
  TMainThreadPump Pump;
  TCountingMeter Meter;
  Meter.SetCountChannels(1);
  std::vector<double> Reports;
  Meter.SetOnValueChange(
      [&](TALCommonMeter*, int, double V, double, double) { Reports.push_back(V); });
  TTestStream Stream(44100, 20, 1);
  Stream.Pin.Connect(Meter.InputPin());
  Meter.SetPeriod(97000);  // 4277700 frames
  Stream.Start();
  const uint32_t Frames = (uint32_t{1} << 31) + 5;
  Stream.Pin.SubmitBuffer(std::make_shared<TALAudioBuffer>(
      44100, 20, 1, 1, TSLBlockBuffer::CreateSize(Stream.Format().Format.nBlockAlign), Frames));
  const int64_t Period = Meter.GetPeriodSamples();
  ASSERT_EQ(Period, 4277700);
  const int64_t Expected = (int64_t{Frames} - 1) / Period;  // 502: one period stays unread
  EXPECT_EQ(Meter.Periods, Expected);
  EXPECT_EQ(Meter.GetLastBufferPos(), Expected * Period);
  ASSERT_FALSE(Reports.empty());
  EXPECT_EQ(Reports.back(), double(Expected));
}
