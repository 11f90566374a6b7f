#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "ALPPMMeter.h"
#include "MainThreadPump.h"
#include "StreamFixture.h"

namespace {

// A meter fed on the main thread, so that each period's report runs at once;
// Values[c] lists the reported values of channel c, one per period.
struct TPPMFixture : ::testing::Test {
  TMainThreadPump Pump;
  TALPPMMeter Meter;
  std::vector<double> Values[2];

  void Attach(TTestStream& AStream, int32_t AHalfLife) {
    AStream.Pin.Connect(Meter.InputPin());
    Meter.SetHalfLife(AHalfLife);
    Meter.SetOnValueChange(
        [this](TALCommonMeter*, int C, double V, double, double) { Values[C].push_back(V); });
    AStream.Start();
  }
};

}  // namespace

TEST(PPMMeter, PoleByRate) {
  const std::pair<uint32_t, float> Cases[] = {{8000, 0.984292030f},
                                              {11025, 0.988601923f},
                                              {22050, 0.994300961f},
                                              {44100, 0.997150481f},
                                              {48000, 0.997381985f}};
  for (auto [Rate, Pole] : Cases) {
    TALPPMMeter M;
    TTestStream S(Rate);
    S.Pin.Connect(M.InputPin());
    S.Start();
    EXPECT_EQ(M.GetPole(), Pole) << Rate;
  }
}

TEST_F(TPPMFixture, SilenceStaysExactlyZero) {
  TTestStream S;
  Attach(S, 400);
  S.SendConstant(3 * 4410 + 1, 0);
  ASSERT_EQ(Values[0].size(), 3u);
  for (double V : Values[0]) EXPECT_EQ(V, 0.0);
}

TEST_F(TPPMFixture, ConstantOffsetOfEightBitSilenceIsFilteredAway) {
  struct Case {
    int32_t HalfLife;
    std::vector<double> Reports;
  };
  const Case Cases[] = {{400, {99.70, 77.64, 60.47, 47.09}},
                        {1000, {115.82, 104.80, 94.83, 85.80}}};
  for (const auto& C : Cases) {
    TALPPMMeter M;
    TTestStream S(44100, 8, 2);
    std::vector<double> Got;
    S.Pin.Connect(M.InputPin());
    M.SetHalfLife(C.HalfLife);
    M.SetOnValueChange([&](TALCommonMeter*, int Ch, double V, double, double) {
      if (Ch == 0) Got.push_back(V);
    });
    S.Start();
    S.SendConstant(4 * 4410 + 1, 128);
    ASSERT_EQ(Got.size(), 4u);
    for (size_t I = 0; I < 4; ++I)
      EXPECT_NEAR(Got[I], C.Reports[I], 0.005) << C.HalfLife << " #" << I;
  }
}

TEST(PPMMeter, ReleaseFromAHeldValue) {
  // The filtered magnitude 10000 at the last sample of the first period
  // (the filter lags one sample), then nothing more of note.
  struct Case {
    int32_t HalfLife;
    std::vector<double> Reports;
  };
  const Case Cases[] = {{400, {10000, 7788.0, 6065.2, 4723.6, 3678.7, 2864.9}},
                        {1000, {10000, 9048.4, 8187.3, 7408.2, 6703.2, 6065.3}}};
  for (const auto& C : Cases) {
    TMainThreadPump Pump;
    TALPPMMeter M;
    TTestStream S;
    std::vector<double> Got;
    S.Pin.Connect(M.InputPin());
    M.SetHalfLife(C.HalfLife);
    M.SetOnValueChange([&](TALCommonMeter*, int Ch, double V, double, double) {
      if (Ch == 1) Got.push_back(V);
    });
    S.Start();
    S.Send(6 * 4410 + 1, [](int64_t F, int) { return F == 4408 ? 10000 : 0; });
    ASSERT_EQ(Got.size(), 6u);
    for (size_t I = 0; I < 6; ++I)
      EXPECT_NEAR(Got[I], C.Reports[I], 0.05) << C.HalfLife << " #" << I;
  }
}

TEST_F(TPPMFixture, FullScaleStepReadsUpToTwiceFullScale) {
  TTestStream S;
  Attach(S, 400);
  S.SendConstant(4410, -32768);
  S.SendConstant(4411, 32767);
  ASSERT_EQ(Values[0].size(), 2u);
  EXPECT_NEAR(Values[0][0], 25522.5, 0.1);
  EXPECT_NEAR(Values[0][1], 51044.0, 0.1);
}

TEST_F(TPPMFixture, AnIsolatedLastSampleCountsInTheNextPeriod) {
  TTestStream S;
  Attach(S, 400);
  S.Send(2 * 4410 + 1, [](int64_t F, int) { return F == 4409 ? 1000 : 0; });
  ASSERT_EQ(Values[0].size(), 2u);
  EXPECT_EQ(Values[0][0], 0.0);
  EXPECT_NEAR(Values[0][1], 1000 * std::exp(-4409.0 / 17640), 0.01);
}

TEST_F(TPPMFixture, ReleaseLengthNeedNotBeWhole) {
  // 22050 Hz and 10 ms: a release over 220.5 samples.
  TTestStream S(22050);
  Attach(S, 10);
  S.Send(2 * 2205 + 1, [](int64_t F, int) { return F == 2203 ? 10000 : 0; });
  ASSERT_EQ(Values[0].size(), 2u);
  EXPECT_EQ(Values[0][0], 10000.0);
  EXPECT_NEAR(Values[0][1], 10000 * std::pow(1 - 1 / 220.5L, 2205), 1e-6);
}

TEST_F(TPPMFixture, HalfLifeBelowOneKeepsMetering) {
  // A release of 0 ms or less is taken as 1 ms: the meter still follows the
  // signal and falls back to silence at once.
  for (int32_t HalfLife : {0, -5}) {
    Values[0].clear();
    TTestStream S;
    Attach(S, HalfLife);
    S.Send(4410, [](int64_t F, int) {
      return int32_t(10000 * std::sin(2 * std::numbers::pi * 1000 * F / 44100));
    });
    S.SendConstant(2 * 4410 + 1, 0);
    ASSERT_EQ(Values[0].size(), 3u) << HalfLife;
    EXPECT_GT(Values[0][0], 5000) << HalfLife;  // a fast release between peaks
    EXPECT_LT(Values[0][2], 0.01) << HalfLife;
    EXPECT_EQ(Meter.GetHalfLife(), HalfLife);
  }
}

TEST_F(TPPMFixture, RestartKeepsTheValuesAndResetsTheFilters) {
  TTestStream S;
  Attach(S, 400);
  S.SendConstant(4411, 1000);
  ASSERT_EQ(Values[0].size(), 1u);
  const double Before = Meter.GetChannelValue(0);
  S.Start();
  // A fresh filter outputs 0 for the first sample of the new constant, and
  // the value goes on releasing from where it was.
  S.SendConstant(4411, 0);
  ASSERT_EQ(Values[0].size(), 2u);
  EXPECT_NEAR(Values[0][1], Before * std::pow(1 - 1 / 17640.0L, 4410), 0.01);
}

TEST_F(TPPMFixture, AnInactiveChannelStandsStill) {
  TTestStream S;
  Attach(S, 400);
  S.SendConstant(4411, 1000);
  const double Left = Meter.GetChannelValue(0);
  const double Right = Meter.GetChannelValue(1);
  EXPECT_GT(Right, 0);
  Meter.SetCountChannels(1);
  S.SendConstant(4410, 0);
  EXPECT_EQ(Meter.GetChannelValue(1), Right);
  EXPECT_NE(Meter.GetChannelValue(0), Left);
  EXPECT_EQ(Values[1].size(), 1u);  // channel 1 is no longer reported
}

namespace {

// The meter's arithmetic written the plain way: the filter through
// TSLIIRState, the release at extended precision for every sample.
struct TReferenceChannel {
  TSLIIRState Filter;
  double V = 0;

  explicit TReferenceChannel(uint32_t ARate) {
    const float Pole = static_cast<float>(1.0L - 125.66370614359172954L / ARate);
    const float Taps[6] = {0.0f, -1.0f, 1.0f, -1.0f, Pole, 0.0f};
    Filter.Init(Taps);
  }
  void Step(float AX, uint32_t ARate, int32_t AHalfLife) {
    const float A = std::fabs(Filter.Step(AX));
    const long double N =
        static_cast<long double>(int64_t{ARate} * std::max(AHalfLife, 1)) / 1000.0L;
    const double D = static_cast<double>(V / N);
    if (!(A <= std::numeric_limits<float>::max()))
      V = 0;
    else if (A > V)
      V = A;
    else if (static_cast<long double>(V) <= 0.005L)
      V = 0;
    else
      V = static_cast<double>(std::max<long double>(static_cast<long double>(V) - D, A));
  }
};

}  // namespace

TEST(PPMMeter, EveryValueMatchesThePlainExtendedPrecisionArithmetic) {
  struct TCase {
    uint32_t Rate;
    uint16_t Bits;
    uint16_t Channels;
    int32_t HalfLife;
  };
  // Short and long releases (below 64 samples, and lengths that are not
  // whole), every sample width, one channel and an odd count.
  const TCase Cases[] = {{44100, 16, 2, 400},  {44100, 16, 2, 333}, {48000, 24, 2, 1000},
                         {22050, 16, 2, 10},   {8000, 8, 2, 1},     {8000, 16, 2, 7},
                         {96000, 32, 2, 5000}, {44100, 16, 1, 400}, {11025, 24, 3, 123}};
  uint32_t Seed = 12345;
  auto Random = [&Seed] {
    Seed = Seed * 1664525u + 1013904223u;
    return Seed >> 8;
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Rate << " Hz, " << C.Bits << " bits, " << C.Channels
                                    << " channels, " << C.HalfLife << " ms");
    TMainThreadPump Pump;
    TALPPMMeter M;
    M.SetCountChannels(C.Channels);
    M.SetHalfLife(C.HalfLife);
    M.SetPeriod(20);
    // Fed on the main thread: each period reports at once.
    std::vector<std::vector<double>> Reports(C.Channels);
    M.SetOnValueChange(
        [&](TALCommonMeter*, int Ch, double V, double, double) { Reports[Ch].push_back(V); });
    TTestStream S(C.Rate, C.Bits, C.Channels);
    S.Pin.Connect(M.InputPin());
    S.Start();
    // The reference level after each frame, per channel.
    std::vector<TReferenceChannel> Reference(C.Channels, TReferenceChannel(C.Rate));
    std::vector<std::vector<double>> Levels(C.Channels);
    const int64_t Full = (int64_t{1} << (C.Bits - 1)) - 1;
    std::vector<int32_t> Loudness(C.Channels);
    // Bursts of noise of random loudness, and stretches of silence.
    for (int B = 0; B < 60; ++B) {
      for (auto& L : Loudness)
        L = Random() % 4 == 0 ? 0 : int32_t(Full >> (Random() % (C.Bits - 1)));
      S.Send(500 + Random() % 3000, [&](int64_t, int Ch) {
        const int32_t L = Loudness[Ch];
        const int32_t V = L == 0 ? 0 : int32_t(int64_t(Random()) % (2 * int64_t(L) + 1) - L);
        Reference[Ch].Step(float(C.Bits == 8 ? V + 128 : V), C.Rate, C.HalfLife);
        Levels[Ch].push_back(Reference[Ch].V);
        return C.Bits == 8 ? V + 128 : V;
      });
    }
    const size_t Period = size_t(M.GetPeriodSamples());
    ASSERT_GT(Reports[0].size(), 50u);
    for (int Ch = 0; Ch < C.Channels; ++Ch)
      for (size_t P = 0; P < Reports[Ch].size(); ++P)
        ASSERT_EQ(std::bit_cast<uint64_t>(Reports[Ch][P]),
                  std::bit_cast<uint64_t>(Levels[Ch][(P + 1) * Period - 1]))
            << "channel " << Ch << ", period " << P << ": " << Reports[Ch][P] << " against "
            << Levels[Ch][(P + 1) * Period - 1];
  }
}
