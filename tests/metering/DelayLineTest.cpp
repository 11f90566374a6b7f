/*
 * Checks a delay line placed between a test stream and a sink that records what comes out, by
 * comparing the output with the input shifted by the expected delay. Each test links the stream to
 * the line and the line to a sink, starts the stream, sends buffers and changes settings between
 * them. The sink keeps either channel-0 samples or raw bytes. The tests cover delays in
 * milliseconds and in frames, resizing the memory mid-stream, disabling, a missing output link, a
 * start at another rate, clamping, failed allocation through an overridden NewMemory, and the
 * silence and repeated frames written at each sample width.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "ALDelayLine.h"
#include "StreamFixture.h"

namespace {

// A delay line between a test stream and a sink that keeps every output
// frame of channel 0 (and checks that channel 1 mirrors it, negated).
struct TDelayFixture : ::testing::Test {
  TTestStream Stream;
  TALDelayLine Line;
  std::vector<int32_t> Out;
  std::vector<uint32_t> OutSizes;
  // Notices that are not supplied buffers fail the cast and are skipped. Because every frame of
  // channel 1 is checked as the negation of channel 0, a line that swaps or mixes channels fails
  // here.
  TALOWAudioSinkPin Sink{[this](const TOWNotifyOperation& Op) {
    auto* B = dynamic_cast<const TOWSuppliedBufferOperation*>(&Op);
    if (!B) return;
    OutSizes.push_back(B->Value->GetSize());
    for (uint32_t F = 0; F < B->Value->GetSize(); ++F) {
      Out.push_back(B->Value->GetSample(F, 0));
      EXPECT_EQ(B->Value->GetSample(F, 1), -B->Value->GetSample(F, 0));
    }
  }};

  void SetUp() override {
    Stream.Pin.Connect(Line.InputPin());
    Line.OutputPin().Connect(Sink);
  }
  // Input frame k carries k + 1 (so silence, 0, is told apart), wrapped to
  // 16 bits; channel 1 carries its negation.
  static int32_t Ramp(int64_t F, int C) {
    // The values run from 1 to 30000, which stays inside a signed 16-bit range. For example, frame
    // 29999 gives 30000 and frame 30000 gives 1 again.
    const int32_t V = int32_t(F % 30000) + 1;
    return C == 0 ? V : -V;
  }
  void SendRamp(uint32_t AFrames, int ATimes = 1) {
    for (int I = 0; I < ATimes; ++I) Stream.Send(AFrames, Ramp);
  }
  // The channel-0 sample of input frame `AInput`.
  int32_t InputAt(int64_t AInput) { return Ramp(AInput, 0); }
};

}  // namespace

TEST_F(TDelayFixture, DefaultDelaysByExactlyOneHundredMilliseconds) {
  Stream.Start();
  // The delay in frames is worked out at the start; 4410 frames at 44100 Hz is 100 ms.
  EXPECT_EQ(Line.GetSamplesDelay(), 4410);
  SendRamp(512, 20);
  ASSERT_EQ(Out.size(), 20u * 512);
  for (size_t K = 0; K < 4410; ++K) ASSERT_EQ(Out[K], 0) << K;
  // 20 buffers in give 10240 frames out, so nothing is dropped or added beyond the delay itself.
  for (size_t K = 4410; K < Out.size(); ++K) ASSERT_EQ(Out[K], InputAt(K - 4410)) << K;
}

TEST_F(TDelayFixture, DelayAsLongAsABufferOrShorterOrNone) {
  // Each pair is a delay D and a buffer size N: a delay equal to a buffer, shorter than one, none,
  // and longer than a buffer (700 over 300). Each case restarts the stream, so its frame count and
  // the output index both begin at 0.
  const std::pair<int64_t, uint32_t> Cases[] = {{512, 512}, {100, 512}, {0, 512}, {700, 300}};
  for (auto [D, N] : Cases) {
    Out.clear();
    Line.DelayValue().SetMode(dmSamples);
    Line.DelayValue().SetValue(D);
    Stream.Start();
    SendRamp(N, 7);
    ASSERT_EQ(Out.size(), 7u * N);
    for (size_t K = 0; K < Out.size(); ++K)
      ASSERT_EQ(Out[K], int64_t(K) < D ? 0 : InputAt(K - D)) << "D=" << D << " k=" << K;
  }
  // The memory is sized to the last delay set.
  EXPECT_EQ(Line.GetMemoryFrames(), 700u);
}

TEST_F(TDelayFixture, NegativeValueIsZeroAndEmptyBuffersPassEmpty) {
  // A negative value is clamped to 0, so 0 ms gives no delay and the ramp values 1..10 pass as
  // they come.
  Line.DelayValue().SetValue(-5);
  EXPECT_EQ(Line.DelayValue().GetValue(), 0);
  Stream.Start();
  SendRamp(10);
  EXPECT_EQ(Out, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  Line.DelayValue().SetMode(dmSamples);
  Line.DelayValue().SetValue(3);
  SendRamp(2);  // resize at this buffer: grows 0 -> 3 frames of silence
  SendRamp(0);  // nothing comes out, nothing changes
  SendRamp(4);
  EXPECT_EQ(OutSizes.back(), 4u);
  EXPECT_EQ(OutSizes[OutSizes.size() - 2], 0u);
  const std::vector<int32_t> Tail(Out.end() - 6, Out.end());
  // Trace: the 3 new silent frames meet input values 11 and 12, giving 0, 0. Nothing comes from
  // the empty buffer. Values 13..16 then push out 0, 11, 12, 13, so the last six outputs are 0, 0,
  // 0, 11, 12, 13.
  EXPECT_EQ(Tail, (std::vector<int32_t>{0, 0, 0, 11, 12, 13}));
}

TEST_F(TDelayFixture, GrowthRepeatsTheNewestHeldFrame) {
  Stream.Start();
  SendRamp(4410);  // the memory now holds input frames 0..4409
  Line.DelayValue().SetValue(200);
  // The frame count is recomputed at once, as 200 ms at 44100 Hz is 8820, even though the memory
  // itself changes only at the next buffer.
  EXPECT_EQ(Line.GetSamplesDelay(), 8820);
  SendRamp(4410, 4);
  ASSERT_EQ(Out.size(), 5u * 4410);
  for (size_t K = 4410; K < 8820; ++K) ASSERT_EQ(Out[K], InputAt(K - 4410)) << K;
  for (size_t K = 8820; K < 13230; ++K) ASSERT_EQ(Out[K], InputAt(4409)) << K;
  // The held input frames 0..4409 come out first. Growth appended 4410 copies of input frame 4409,
  // which fill outputs 8820..13229. New input then follows, 8820 frames late.
  for (size_t K = 13230; K < Out.size(); ++K) ASSERT_EQ(Out[K], InputAt(K - 8820)) << K;
}

TEST_F(TDelayFixture, ShrinkDropsTheNewestHeldFrames) {
  Line.DelayValue().SetValue(200);
  Stream.Start();
  SendRamp(8820);  // holds input frames 0..8819
  Line.DelayValue().SetValue(100);
  SendRamp(4410, 3);
  ASSERT_EQ(Out.size(), 8820u + 3 * 4410);
  // The oldest 4410 held frames come out, then the input 4410 frames late.
  for (size_t K = 8820; K < 13230; ++K) ASSERT_EQ(Out[K], InputAt(K - 8820)) << K;
  // Shrinking discarded the held inputs 4410..8819, so output 13230 is input 8820, the first frame
  // sent after the change.
  for (size_t K = 13230; K < Out.size(); ++K) ASSERT_EQ(Out[K], InputAt(K - 4410)) << K;
}

TEST_F(TDelayFixture, ModeAndAssignRecomputeTheDelay) {
  Stream.Start();
  Line.DelayValue().SetMode(dmSamples);  // Value 100 now counts frames
  EXPECT_EQ(Line.GetSamplesDelay(), 100);
  EXPECT_EQ(Line.GetMemoryFrames(), 4410u);  // shrunk at the next buffer
  SendRamp(1);
  EXPECT_EQ(Line.GetMemoryFrames(), 100u);

  TSLDelayValue Other;
  Other.SetValue(200);
  Other.SetMode(dmSamples);
  Line.DelayValue().SetMode(dmMilliseconds);
  // The mode was set to milliseconds just before, so a result of 200 rather than 8820 shows the
  // mode was taken from Other along with the value.
  Line.SetDelayValue(Other);
  EXPECT_EQ(Line.DelayValue().GetValue(), 200);
  EXPECT_EQ(Line.DelayValue().GetMode(), dmSamples);
  EXPECT_EQ(Line.GetSamplesDelay(), 200);
}

TEST_F(TDelayFixture, DisabledPassesThroughAndRestartsWithSilence) {
  Line.DelayValue().SetMode(dmSamples);
  Line.DelayValue().SetValue(300);
  Stream.Start();
  SendRamp(512);
  Line.SetEnabled(false);
  SendRamp(512);
  // While disabled, the output equals the input frame for frame.
  for (size_t K = 512; K < 1024; ++K) ASSERT_EQ(Out[K], InputAt(K)) << K;
  Line.SetEnabled(true);
  SendRamp(512);
  // Re-enabling begins again from 300 silent frames instead of the frames held before the line was
  // disabled.
  for (size_t K = 1024; K < 1324; ++K) ASSERT_EQ(Out[K], 0) << K;
  for (size_t K = 1324; K < 1536; ++K) ASSERT_EQ(Out[K], InputAt(K - 300)) << K;
}

TEST_F(TDelayFixture, WithoutAnOutputLinkTheMemoryStandsStill) {
  Line.DelayValue().SetMode(dmSamples);
  Line.DelayValue().SetValue(300);
  Stream.Start();
  SendRamp(400);  // holds input frames 100..399
  Sink.Disconnect();
  // With nothing linked to the output, these 1000 frames produce no output.
  SendRamp(1000);
  EXPECT_EQ(Out.size(), 400u);
  Line.OutputPin().Connect(Sink);
  SendRamp(300);
  // Output 400 is input 100, the oldest frame held before unlinking, so the frames sent while
  // unlinked were never stored.
  for (size_t K = 400; K < 700; ++K) ASSERT_EQ(Out[K], InputAt(K - 300)) << K;
}

TEST_F(TDelayFixture, ChangeWhileStoppedWaitsForTheNextStart) {
  Stream.Start();
  // After a stop, a new value is not turned into frames until a stream starts again.
  Stream.Pin.SendStop();
  Line.DelayValue().SetValue(50);
  EXPECT_EQ(Line.GetSamplesDelay(), 4410);
  TTestStream Slow(11025);
  Slow.Pin.Connect(Line.InputPin());
  Slow.Start();
  // A start on the same input from a stream at another rate applies the pending value and sizes
  // the memory right away.
  EXPECT_EQ(Line.GetSamplesDelay(), 551);  // 50 ms at 11025 Hz, truncated
  EXPECT_EQ(Line.GetMemoryFrames(), 551u);
}

TEST_F(TDelayFixture, HugeDelaysAreHeldAtTheLongestTheLineKeeps) {
  Line.DelayValue().SetValue(20000000);  // 20,000 s
  Stream.Start();
  // The cap depends only on MaxDelayBytes, whatever value was asked for.
  const int64_t Longest = int64_t(TALDelayLine::MaxDelayBytes / 4);
  EXPECT_EQ(Line.GetSamplesDelay(), Longest);
  SendRamp(512);
  EXPECT_EQ(Out.size(), 512u);
  Line.DelayValue().SetValue(INT64_MAX);  // no overflow in the conversion
  EXPECT_EQ(Line.GetSamplesDelay(), Longest);
}

namespace {

// A line whose memory cannot be had beyond a size.
class TTightLine : public TALDelayLine {
 public:
  // Requests above Limit frames throw bad_alloc.
  uint32_t Limit = 1000;
  // Counts every memory request, including the ones that fail.
  int Attempts = 0;

 protected:
  IALAudioBufferPtr NewMemory(uint32_t AFrames) override {
    ++Attempts;
    if (AFrames > Limit) throw std::bad_alloc();
    return TALDelayLine::NewMemory(AFrames);
  }
};

}  // namespace

TEST(DelayLine, MemoryThatCannotBeHadKeepsTheDelayInEffect) {
  TTestStream Stream;
  TTightLine Line;
  std::vector<int32_t> Out;
  TALOWAudioSinkPin Sink([&](const TOWNotifyOperation& Op) {
    if (auto* B = dynamic_cast<const TOWSuppliedBufferOperation*>(&Op))
      for (uint32_t F = 0; F < B->Value->GetSize(); ++F) Out.push_back(B->Value->GetSample(F, 0));
  });
  Stream.Pin.Connect(Line.InputPin());
  Line.OutputPin().Connect(Sink);
  Line.DelayValue().SetMode(dmSamples);
  Line.DelayValue().SetValue(500);
  Stream.Start();
  auto Ramp = [](int64_t F, int) { return int32_t(F + 1); };
  Stream.Send(600, Ramp);
  Line.DelayValue().SetValue(5000);  // too much: the line keeps 500
  const int AttemptsBefore = Line.Attempts;
  for (int I = 0; I < 3; ++I) Stream.Send(600, Ramp);
  EXPECT_EQ(Line.Attempts, AttemptsBefore + 1);  // tried once, not at every buffer
  EXPECT_EQ(Line.GetSamplesDelay(), 500);
  ASSERT_EQ(Out.size(), 2400u);
  // Across all 2400 frames the output is the input 500 frames late, so the failed growth left both
  // the held frames and their position unchanged.
  for (size_t K = 500; K < Out.size(); ++K) ASSERT_EQ(Out[K], int32_t(K - 500 + 1)) << K;

  // A start that cannot have its memory passes the stream undelayed.
  Line.Limit = 0;
  // With Limit 0, any nonzero request fails at the start, so the delay falls to 0 and the first
  // output is the first input, value 1.
  Stream.Start();
  EXPECT_EQ(Line.GetSamplesDelay(), 0);
  Out.clear();
  Stream.Send(10, Ramp);
  EXPECT_EQ(Out.front(), 1);
}

TEST(DelayLine, GrowthRepeatsEachChannelsBitPatternAtEveryWidth) {
  for (uint16_t Bits : {8, 16, 24, 32}) {
    TTestStream Stream(44100, Bits, 2);
    TALDelayLine Line;
    IALAudioBufferPtr Last;
    TALOWAudioSinkPin Sink([&](const TOWNotifyOperation& Op) {
      if (auto* B = dynamic_cast<const TOWSuppliedBufferOperation*>(&Op)) Last = B->Value;
    });
    Stream.Pin.Connect(Line.InputPin());
    Line.OutputPin().Connect(Sink);
    Line.DelayValue().SetMode(dmSamples);
    Line.DelayValue().SetValue(2);
    Stream.Start();
    // The 8-bit values 0xA5 and 0x5A set both high and low bits, while the wider cases use a
    // negative value to exercise the sign bits.
    const int32_t Left = Bits == 8 ? 0xA5 : -3, Right = Bits == 8 ? 0x5A : 77;
    Stream.Send(2, [&](int64_t, int C) { return C == 0 ? Left : Right; });
    Line.DelayValue().SetValue(6);
    Stream.Send(6, [](int64_t, int) { return 0; });
    ASSERT_TRUE(Last);
    for (uint32_t F = 0; F < 6; ++F) {
      // Only the low Bits bits are compared, so the test holds whether GetSample sign-extends or
      // not.
      const uint32_t Mask = Bits == 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
      EXPECT_EQ(uint32_t(Last->GetSample(F, 0)) & Mask, uint32_t(Left) & Mask)
          << Bits << " frame " << F;
      EXPECT_EQ(uint32_t(Last->GetSample(F, 1)) & Mask, uint32_t(Right) & Mask)
          << Bits << " frame " << F;
    }
  }
}

namespace {

// A line whose new memory holds a pattern that no stream start leaves.
class TLitteredLine : public TALDelayLine {
 protected:
  IALAudioBufferPtr NewMemory(uint32_t AFrames) override {
    auto Memory = TALDelayLine::NewMemory(AFrames);
    // Filling new memory with 0x55 shows whether the line writes silence itself instead of relying
    // on how memory is handed out; the size check skips the memset for an empty buffer.
    if (Memory->GetByteSize()) std::memset(Memory->ModifyData(), 0x55, Memory->GetByteSize());
    return Memory;
  }
};

// The bytes of every buffer that reaches a sink, one after the other.
struct TByteSink {
  std::vector<uint8_t> Bytes;
  TALOWAudioSinkPin Pin{[this](const TOWNotifyOperation& Op) {
    if (auto* B = dynamic_cast<const TOWSuppliedBufferOperation*>(&Op))
      Bytes.insert(Bytes.end(), B->Value->ReadData(),
                   B->Value->ReadData() + B->Value->GetByteSize());
  }};
};

// A stereo test stream of `ABits`-bit samples through a line delaying by
// `AFrames` frames into a byte sink.
template <class TLine>
struct TByteRig {
  TTestStream Stream;
  TLine Line;
  TByteSink Sink;
  TByteRig(uint16_t ABits, int64_t AFrames) : Stream(44100, ABits, 2) {
    Stream.Pin.Connect(Line.InputPin());
    Line.OutputPin().Connect(Sink.Pin);
    Line.DelayValue().SetMode(dmSamples);
    Line.DelayValue().SetValue(AFrames);
  }
  // The size of one frame in bytes, all channels included.
  size_t Frame() const { return Stream.Format().Format.nBlockAlign; }
};

}  // namespace

TEST(DelayLine, EveryStreamStartsWithSilenceAtAnyWidth) {
  // Silence is 128 for samples of up to 8 bits, 0 for wider ones.
  for (uint16_t Bits : {4, 8, 12, 16, 20, 24, 32}) {
    SCOPED_TRACE(Bits);
    TByteRig<TLitteredLine> Rig(Bits, 3);
    auto& [Stream, Line, Sink] = Rig;
    Stream.Start();
    // These 3 output frames come from the littered new memory, so they must read as silence.
    Stream.SendConstant(3, 1);
    // From an empty memory, grown: its new frames are silent too.
    Line.DelayValue().SetValue(0);
    Stream.SendConstant(1, 1);
    // Growing from 0 to 2 frames leaves no held frame to repeat, so outputs 4 and 5 must be
    // silence. Output 3 is the undelayed frame sent at delay 0.
    Line.DelayValue().SetValue(2);
    Stream.SendConstant(2, 1);
    const size_t Frame = Rig.Frame();
    ASSERT_EQ(Sink.Bytes.size(), 6 * Frame);
    const uint8_t Silence = Bits <= 8 ? 128 : 0;
    for (size_t I = 0; I < 3 * Frame; ++I) ASSERT_EQ(Sink.Bytes[I], Silence) << "byte " << I;
    for (size_t I = 4 * Frame; I < 6 * Frame; ++I)
      ASSERT_EQ(Sink.Bytes[I], Silence) << "byte " << I;
  }
}

TEST(DelayLine, GrowthAtOtherWidthsPlaysSilenceInTheNewFrames) {
  // Only 8-, 16-, 24- and 32-bit samples are repeated into a grown memory.
  for (uint16_t Bits : {4, 12, 20, 40}) {
    SCOPED_TRACE(Bits);
    TByteRig<TLitteredLine> Rig(Bits, 100);
    auto& [Stream, Line, Sink] = Rig;
    Stream.Start();
    Stream.SendConstant(100, 7);  // the memory holds 100 frames of 7
    Line.DelayValue().SetValue(1000);
    Stream.SendConstant(1000, 7);  // the 100 held frames, then 900 new ones
    const size_t Frame = Rig.Frame();
    ASSERT_EQ(Sink.Bytes.size(), 1100 * Frame);
    // The first byte of each of the 100 held frames still carries the value 7.
    for (size_t F = 100; F < 200; ++F) ASSERT_EQ(Sink.Bytes[F * Frame], 7) << "frame " << F;
    const uint8_t Silence = Bits <= 8 ? 128 : 0;
    for (size_t I = 200 * Frame; I < 1100 * Frame; ++I)
      ASSERT_EQ(Sink.Bytes[I], Silence) << "byte " << I;
  }
}

TEST(DelayLine, TwentyFourValidBitsInThirtyTwoBitContainersAreDelayed) {
  TByteRig<TALDelayLine> Rig(32, 3);
  auto& [Stream, Line, Sink] = Rig;
  TALWaveFormatExtensible Format = Stream.Format();
  Format.wValidBitsPerSample = 24;
  Stream.Pin.SendStartWave(Format);
  // The shift by 8 puts each value in the upper 24 bits of its 32-bit container.
  auto Sample = [](int64_t F, int C) { return int32_t((F + 1) << 8) * (C ? -1 : 1); };
  auto First = Stream.MakeBuffer(5, Sample);
  Stream.Pin.SubmitBuffer(First);
  // Growth repeats the newest held frame as it stands in its container.
  Line.DelayValue().SetValue(5);
  Stream.Pin.SubmitBuffer(Stream.MakeBuffer(4, Sample));
  // Trace: after the first buffer the memory holds inputs 2, 3 and 4. Growth to 5 makes it 2, 3,
  // 4, 4, 4, and the 4-frame buffer pushes out 2, 3, 4, 4.
  EXPECT_EQ(Line.GetMemoryFrames(), 5u);

  const size_t Frame = Rig.Frame();
  ASSERT_EQ(Sink.Bytes.size(), 9 * Frame);
  const std::vector<uint8_t> Silence(3 * Frame, 0);
  EXPECT_EQ(std::vector<uint8_t>(Sink.Bytes.begin(), Sink.Bytes.begin() + 3 * Frame), Silence);
  const uint8_t* In = First->ReadData();
  // Input frames 0..4 come out 3 frames late; the growth repeats frame 4.
  EXPECT_EQ(std::vector<uint8_t>(Sink.Bytes.begin() + 3 * Frame, Sink.Bytes.end() - 2 * Frame),
            std::vector<uint8_t>(In, In + 4 * Frame));
  for (size_t F = 7; F < 9; ++F)
    EXPECT_EQ(
        std::vector<uint8_t>(Sink.Bytes.begin() + F * Frame, Sink.Bytes.begin() + (F + 1) * Frame),
        std::vector<uint8_t>(In + 4 * Frame, In + 5 * Frame))
        << "frame " << F;
}

TEST(DelayLine, AStreamWhoseFramesAreShorterThanTheirSamplesPassesAsItComes) {
  for (uint16_t Bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(Bits);
    TTestStream Mono(44100, Bits, 1);
    TALDelayLine Line;
    TByteSink Sink;
    TALWaveFormatExtensible Format = MakePcmWaveFormat(44100, Bits, 2);
    // The format claims two channels but keeps the mono frame size, so each frame is shorter than
    // its samples.
    Format.Format.nBlockAlign = Mono.Format().Format.nBlockAlign;
    Mono.Pin.Connect(Line.InputPin());
    Line.OutputPin().Connect(Sink.Pin);
    Mono.Pin.SendStartWave(Format);
    auto Buffer = Mono.MakeBuffer(700, [](int64_t F, int) { return int32_t(F % 100 + 1); });
    Mono.Pin.SubmitBuffer(Buffer);
    // No memory is allocated for such a stream, and its bytes come out unchanged.
    EXPECT_EQ(Line.GetMemoryFrames(), 0u);
    const std::vector<uint8_t> In(Buffer->ReadData(), Buffer->ReadData() + Buffer->GetByteSize());
    EXPECT_EQ(Sink.Bytes, In);
  }
}
