/*
 * Exercises TALAudioBuffer: the format it reports, whether it shares or copies its bytes, how
 * GetSample reads each sample width and rejects bad positions, how Resize, FillSilence, CopyTo and
 * Assign change a buffer, and how FillStridedSamples stores samples. Most tests build buffers with
 * CreateSizeEx and fill them with raw bytes through ModifyData, then read them back through the
 * buffer's own accessors.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ALAudioBuffer.h"

namespace {

// Takes interleaved 16-bit samples, left then right, in host byte order; the frame count is half
// the sample count, so {1, 2, 3, 4} gives two frames.
IALAudioBufferPtr Stereo16(std::vector<int16_t> ASamples) {
  auto B = TALAudioBuffer::CreateSizeEx(44100, 16, 2, uint32_t(ASamples.size() / 2), 3);
  std::memcpy(B->ModifyData(), ASamples.data(), ASamples.size() * 2);
  return B;
}

}  // namespace

TEST(AudioBuffer, FormatAndSize) {
  auto B = TALAudioBuffer::CreateSizeEx(48000, 24, 2, 10, 3);
  EXPECT_EQ(B->GetSize(), 10u);
  EXPECT_EQ(B->GetChannels(), 2);
  EXPECT_EQ(B->GetSampleBitWidth(), 24);
  // The data step is one frame in bytes: 2 channels of 3 bytes each gives 6.
  EXPECT_EQ(B->GetDataStep(), 6u);
  EXPECT_EQ(B->GetSampleRate(), 48000u);
  EXPECT_EQ(B->GetWaveFormat().Format.nBlockAlign, 6);
}

TEST(AudioBuffer, OverSuppliedDataSharesTheBytes) {
  auto Block = TSLBlockBuffer::CreateSize(4 * 3);
  auto B = std::make_shared<TALAudioBuffer>(44100, 16, 2, 3, Block, 3);
  EXPECT_EQ(B->GetSize(), 3u);
  // ReadData points straight into the block, and CreateUniversal keeps that pointer, while
  // MakeCopy gets bytes of its own.
  EXPECT_EQ(B->ReadData(), Block->Read());
  auto U = TALAudioBuffer::CreateUniversal(*B);
  EXPECT_EQ(U->ReadData(), Block->Read());
  auto Copy = B->MakeCopy();
  EXPECT_NE(Copy->ReadData(), Block->Read());
}

TEST(AudioBuffer, GetSampleByWidth) {
  struct Case {
    uint16_t Bits;
    std::vector<uint8_t> Bytes;
    int32_t Expected;
  };
  // The 8-bit sample is unsigned, so 0xFF reads 255 and not -1; the 16- and 32-bit ones are
  // sign-extended.
  const Case Cases[] = {
      {8, {0xFF}, 255},
      {16, {0x00, 0x80}, -32768},
      {16, {0xFF, 0x7F}, 32767},
      {24, {0x00, 0x00, 0x80}, 0x800000},  // unsigned value of the three bytes
      {32, {0x00, 0x00, 0x00, 0x80}, INT32_MIN},
  };
  for (const auto& C : Cases) {
    auto B = TALAudioBuffer::CreateSizeEx(44100, C.Bits, 1, 1, 1);
    std::memcpy(B->ModifyData(), C.Bytes.data(), C.Bytes.size());
    EXPECT_EQ(B->GetSample(0, 0), C.Expected) << C.Bits << " bits";
  }
}

TEST(AudioBuffer, GetSampleOutOfRangeRaises) {
  auto B = Stereo16({1, 2, 3, 4});
  // The first argument is the frame and the second the channel, so (1, 1) is the fourth sample, 4.
  EXPECT_EQ(B->GetSample(1, 1), 4);
  try {
    B->GetSample(0, 2);
    FAIL();
  } catch (const ERangeError& E) {
    EXPECT_STREQ(E.what(), "Channel out of range = 2");
  }
  try {
    B->GetSample(2, 0);
    FAIL();
  } catch (const ERangeError& E) {
    EXPECT_STREQ(E.what(), "Index out of range = 2");
  }
  // A huge index must still be refused and not wrap round when scaled to a byte offset.
  EXPECT_THROW(B->GetSample(UINT32_MAX, 0), ERangeError);
}

TEST(AudioBuffer, ResizeKeepsTheFrontAndZeroChangesNothing) {
  auto B = Stereo16({1, 2, 3, 4, 5, 6});
  // A size of zero leaves the three frames as they were.
  B->Resize(0, true);
  EXPECT_EQ(B->GetSize(), 3u);
  B->Resize(5, true);
  ASSERT_EQ(B->GetSize(), 5u);
  EXPECT_EQ(B->GetSample(2, 1), 6);
  B->Resize(1, true);
  ASSERT_EQ(B->GetSize(), 1u);
  EXPECT_EQ(B->GetSample(0, 0), 1);
  EXPECT_EQ(B->GetSample(0, 1), 2);
}

TEST(AudioBuffer, FillSilenceByWidth) {
  // Unsigned PCM of up to 8 bits is silent at 128; the signed wider widths
  // at 0, the odd ones too.
  const std::pair<uint16_t, uint8_t> Cases[] = {{8, 128}, {16, 0}, {24, 0}, {32, 0},
                                                {4, 128}, {12, 0}, {20, 0}};
  for (auto [Bits, Byte] : Cases) {
    auto B = TALAudioBuffer::CreateSizeEx(44100, Bits, 2, 4, 3);
    // Filling with 0x55 first makes any byte that FillSilence skips stand out.
    std::memset(B->ModifyData(), 0x55, B->GetByteSize());
    B->FillSilence();
    for (size_t I = 0; I < B->GetByteSize(); ++I) ASSERT_EQ(B->ReadData()[I], Byte) << Bits;
  }
}

TEST(AudioBuffer, CopyToAssignAndBounds) {
  auto A = Stereo16({1, 2, 3, 4, 5, 6});
  auto B = Stereo16({0, 0, 0, 0, 0, 0});
  // Frames 1 and 2 of A go to frames 0 and 1 of B, so B reads 3 at (0, 0) and 6 at (1, 1).
  A->CopyTo(1, *B, 0, 2);
  EXPECT_EQ(B->GetSample(0, 0), 3);
  EXPECT_EQ(B->GetSample(1, 1), 6);
  // Two frames from frame 2 would run past A's three frames.
  EXPECT_THROW(A->CopyTo(2, *B, 0, 2), ERangeError);
  auto Mono = TALAudioBuffer::CreateSizeEx(44100, 16, 1, 6, 1);
  EXPECT_THROW(A->CopyTo(0, *Mono, 0, 1), ERangeError);

  // Assign takes A's channel count and size and copies its bytes, even across different formats.
  Mono->Assign(*A);
  EXPECT_EQ(Mono->GetChannels(), 2);
  EXPECT_EQ(Mono->GetSize(), 3u);
  EXPECT_EQ(Mono->GetSample(2, 0), 5);
  EXPECT_NE(Mono->ReadData(), A->ReadData());
}

TEST(AudioBuffer, FillStridedSamplesStoresTheLowBytes) {
  std::vector<uint8_t> Data(12, 0xEE);
  // Writes three samples of three bytes each, four bytes apart: only the low bytes EF, CD and AB
  // are stored, little-endian, 0x12 is dropped, and the 0xEE bytes in between are left alone.
  FillStridedSamples(Data.data() + 1, 4, 3, 3, int32_t(0x12ABCDEF));
  const std::vector<uint8_t> Expected = {0xEE, 0xEF, 0xCD, 0xAB, 0xEE, 0xEF,
                                         0xCD, 0xAB, 0xEE, 0xEF, 0xCD, 0xAB};
  EXPECT_EQ(Data, Expected);
}
