#include <gtest/gtest.h>

#include <vector>

#include "SLPrimitives.h"

TEST(Primitives, ConvertsEachWidthWithItsStride) {
  // Two channels; channel 1 is read with the frame as stride.
  const uint8_t Bits24[] = {0, 0, 0, 0x00, 0x00, 0x80, 0, 0, 0, 0xFF, 0xFF, 0x7F};
  float Out[2];
  ASSERT_TRUE(ConvertSamplesToFloat(Bits24 + 3, 6, 24, Out, 2));
  EXPECT_EQ(Out[0], -8388608.0f);
  EXPECT_EQ(Out[1], 8388607.0f);

  const uint8_t Bits8[] = {128, 0, 255, 7};
  ASSERT_TRUE(ConvertSamplesToFloat(Bits8, 2, 8, Out, 2));
  EXPECT_EQ(Out[0], 128.0f);
  EXPECT_EQ(Out[1], 255.0f);

  const int16_t Bits16[] = {-32768, 32767};
  ASSERT_TRUE(ConvertSamplesToFloat(reinterpret_cast<const uint8_t*>(Bits16), 2, 16, Out, 2));
  EXPECT_EQ(Out[0], -32768.0f);
  EXPECT_EQ(Out[1], 32767.0f);

  const int32_t Bits32[] = {2147483647, 16777217};
  ASSERT_TRUE(ConvertSamplesToFloat(reinterpret_cast<const uint8_t*>(Bits32), 4, 32, Out, 2));
  EXPECT_EQ(Out[0], 2147483648.0f);  // the nearest float
  EXPECT_EQ(Out[1], 16777216.0f);

  Out[0] = 42;
  EXPECT_FALSE(ConvertSamplesToFloat(Bits8, 3, 20, Out, 1));
  EXPECT_EQ(Out[0], 42.0f);
}

TEST(Primitives, IIRStateRunsTheTransposedDifferenceEquation) {
  // Taps are divided by A0; A0 = 0 is refused.
  const float Zero[6] = {1, 0, 0, 0, 0, 0};
  TSLIIRState Refused;
  EXPECT_FALSE(Refused.Init(Zero));

  // y[n] = x[n-1] - x[n-2] + 0.5 y[n-1], written with A0 = -1.
  const float Taps[6] = {0, -1, 1, -1, 0.5f, 0};
  TSLIIRState S;
  ASSERT_TRUE(S.Init(Taps));
  std::vector<float> X = {4, 4, 4, 0};
  S.Filter(X.data(), 2);
  S.Filter(X.data() + 2, 2);  // the memory carries over
  const std::vector<float> Expected = {0, 4, 2, 1};
  EXPECT_EQ(X, Expected);
}
