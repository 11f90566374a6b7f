/*
 * Holds interleaved PCM frames in a shared byte block. Every frame offset is its index times the
 * frame size, formed in size_t. Assign, Resize and MakeCopy build a fresh block and fill it with
 * memcpy, while CreateUniversal and CopyTo work on the blocks already there. Bad indices raise
 * ERangeError with a short formatted message.
 */
#include "ALAudioBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// snprintf cuts the message to 63 characters; AFormat takes one unsigned argument.
std::string Formatted(const char* AFormat, unsigned AValue) {
  char Text[64];
  std::snprintf(Text, sizeof Text, AFormat, AValue);
  return Text;
}

// The byte count is formed in size_t, so frames times frame size cannot wrap at 32 bits.
ISLBlockBufferPtr NewBlock(uint32_t AFrames, uint32_t AStep) {
  return TSLBlockBuffer::CreateSize(size_t{AFrames} * AStep);
}

}  // namespace

TALAudioBuffer::TALAudioBuffer(uint32_t ARate, uint16_t ABitsPerSample, uint16_t AChannels,
                               uint32_t ASpeakerMask, ISLBlockBufferPtr AData, uint32_t ASize)
    : FRate(ARate),
      FBitsPerSample(ABitsPerSample),
      FChannels(AChannels),
      FChannelMask(ASpeakerMask),
      FData(std::move(AData)),
      FSize(ASize) {}

IALAudioBufferPtr TALAudioBuffer::CreateSizeEx(uint32_t ARate, uint16_t ABitsPerSample,
                                               uint16_t AChannels, uint32_t ASize,
                                               uint32_t ASpeakerMask) {
  // Example: 24-bit stereo gives (24 + 7) / 8 = 3 bytes per sample and 6 per frame; 12-bit samples
  // take 2 bytes.
  const uint32_t Step = (ABitsPerSample + 7u) / 8u * AChannels;
  return std::make_shared<TALAudioBuffer>(ARate, ABitsPerSample, AChannels, ASpeakerMask,
                                          NewBlock(ASize, Step), ASize);
}

IALAudioBufferPtr TALAudioBuffer::CreateSize(const TALWaveFormatExtensible& AFormat,
                                             uint32_t ASize) {
  return CreateSizeEx(AFormat.Format.nSamplesPerSec, AFormat.Format.wBitsPerSample,
                      AFormat.Format.nChannels, ASize, AFormat.dwChannelMask);
}

IALAudioBufferPtr TALAudioBuffer::CreateUniversal(const TALAudioBuffer& ASource) {
  return std::make_shared<TALAudioBuffer>(ASource);
}

TALWaveFormatExtensible TALAudioBuffer::GetWaveFormat() const {
  TALWaveFormatExtensible F = MakePcmWaveFormat(FRate, FBitsPerSample, FChannels);
  F.dwChannelMask = FChannelMask;
  return F;
}

void TALAudioBuffer::CopyTo(uint32_t ASourceIndex, TALAudioBuffer& ADest, uint32_t ADestIndex,
                            uint32_t ACount) const {
  const uint32_t Step = GetDataStep();
  if (ADest.GetDataStep() != Step) throw ERangeError("Frame sizes differ");
  // The sums are formed at 64 bits, so an index near the 32-bit limit cannot wrap past the check.
  // A range that ends exactly at the size passes: index 100 and count 0 in a 100-frame buffer are
  // accepted, but index 101 throws.
  if (uint64_t{ASourceIndex} + ACount > FSize)
    throw ERangeError(Formatted("Index out of range = %u", ASourceIndex + ACount));
  if (uint64_t{ADestIndex} + ACount > ADest.FSize)
    throw ERangeError(Formatted("Index out of range = %u", ADestIndex + ACount));
  // A zero count still goes through every check above, so a mismatched frame size or an index past
  // the end throws even when nothing would be copied.
  if (ACount == 0) return;
  // memmove is used because source and destination may be the same buffer or share a block, and
  // the ranges may overlap.
  std::memmove(ADest.ModifyData() + size_t{ADestIndex} * Step,
               ReadData() + size_t{ASourceIndex} * Step, size_t{ACount} * Step);
}

void TALAudioBuffer::Assign(const TALAudioBuffer& ASource) {
  if (&ASource == this) return;
  // The new block is made and filled before any field changes, so a failed allocation leaves this
  // buffer as it was.
  ISLBlockBufferPtr Data = TSLBlockBuffer::CreateSize(ASource.GetByteSize());
  if (ASource.GetByteSize()) std::memcpy(Data->Modify(), ASource.ReadData(), ASource.GetByteSize());
  FRate = ASource.FRate;
  FBitsPerSample = ASource.FBitsPerSample;
  FChannels = ASource.FChannels;
  FChannelMask = ASource.FChannelMask;
  FSize = ASource.FSize;
  FData = std::move(Data);
}

void TALAudioBuffer::Resize(uint32_t ASize, bool APreserveData) {
  // The same size returns early and keeps the block and its frames, even when APreserveData is
  // false.
  if (ASize == 0 || ASize == FSize) return;
  const uint32_t Step = GetDataStep();
  ISLBlockBufferPtr Data = NewBlock(ASize, Step);
  // Shrinking copies the first ASize frames and growing copies the old FSize frames.
  if (APreserveData && FSize)
    std::memcpy(Data->Modify(), ReadData(), size_t{std::min(FSize, ASize)} * Step);
  FData = std::move(Data);
  FSize = ASize;
}

void TALAudioBuffer::FillSilence() {
  if (GetByteSize() == 0) return;
  // Samples of up to 8 bits are unsigned and centred on 128; wider ones
  // are signed, silent at 0, whatever their width.
  std::memset(ModifyData(), FBitsPerSample <= 8 ? 128 : 0, GetByteSize());
}

int32_t TALAudioBuffer::GetSample(uint32_t AIndex, uint32_t AChannel) const {
  if (AChannel >= FChannels) throw ERangeError(Formatted("Channel out of range = %u", AChannel));
  if (AIndex >= FSize) throw ERangeError(Formatted("Index out of range = %u", AIndex));
  // Example: in 16-bit stereo, frame 10 channel 1 starts at byte 10 × 4 + 1 × 2 = 42.
  const uint8_t* P =
      ReadData() + size_t{AIndex} * GetDataStep() + size_t{AChannel} * GetBytesPerSample();
  switch (FBitsPerSample) {
    case 8:
      return P[0];
    case 16:
      // The little-endian bytes FF FF give 0xFFFF, which reads as int16_t -1.
      return static_cast<int16_t>(uint16_t(P[0] | (P[1] << 8)));
    case 24:
      // Bytes FF FF FF give 16777215, not -1.
      return int32_t(P[0] | (P[1] << 8) | (P[2] << 16));
    case 32: {
      int32_t V;
      std::memcpy(&V, P, 4);
      return V;
    }
    default: {
      // Other widths: the little-endian bytes of the sample, up to four.
      uint32_t V = 0;
      // For example, 12-bit samples read two bytes unsigned, and 40-bit samples read only their
      // low four.
      for (uint32_t B = 0; B < std::min(GetBytesPerSample(), 4u); ++B)
        V |= uint32_t(P[B]) << (8 * B);
      return static_cast<int32_t>(V);
    }
  }
}

IALAudioBufferPtr TALAudioBuffer::MakeCopy() const {
  auto Copy = CreateSizeEx(FRate, FBitsPerSample, FChannels, FSize, FChannelMask);
  if (GetByteSize()) std::memcpy(Copy->ModifyData(), ReadData(), GetByteSize());
  return Copy;
}

void FillStridedSamples(uint8_t* ADest, size_t AStep, size_t ACount, uint32_t ABytesPerSample,
                        int32_t AValue) {
  const uint32_t V = static_cast<uint32_t>(AValue);
  // Widths of 0 or more than 4 bytes write nothing. For example, -1 with 3 bytes stores FF FF FF.
  switch (ABytesPerSample) {
    case 1:
      for (size_t K = 0; K < ACount; ++K) ADest[K * AStep] = uint8_t(V);
      break;
    case 2: {
      const uint16_t S = uint16_t(V);
      for (size_t K = 0; K < ACount; ++K) std::memcpy(ADest + K * AStep, &S, 2);
      break;
    }
    case 3:
      for (size_t K = 0; K < ACount; ++K) {
        uint8_t* P = ADest + K * AStep;
        P[0] = uint8_t(V);
        P[1] = uint8_t(V >> 8);
        P[2] = uint8_t(V >> 16);
      }
      break;
    case 4:
      for (size_t K = 0; K < ACount; ++K) std::memcpy(ADest + K * AStep, &V, 4);
      break;
    default:
      break;
  }
}
