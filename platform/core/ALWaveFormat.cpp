/*
 * Builds integer PCM stream formats and checks whether a format's frames are large enough for all
 * its channels.
 */
#include "ALWaveFormat.h"

uint32_t DefaultChannelMask(uint16_t AChannels) {
  // Shifting a 32-bit value by 32 is undefined, so 32 or more channels take every bit. Two
  // channels give 0b11, and 0 channels give 0.
  if (AChannels >= 32) return 0xFFFFFFFFu;
  return (uint32_t{1} << AChannels) - 1u;
}

TALWaveFormatExtensible MakePcmWaveFormat(uint32_t ARate, uint16_t ABitsPerSample,
                                          uint16_t AChannels) {
  // KSDATAFORMAT_SUBTYPE_PCM
  static constexpr TALGuid PcmSubFormat = {
      0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  TALWaveFormatExtensible F{};
  const uint16_t BytesPerSample = static_cast<uint16_t>((ABitsPerSample + 7) / 8);
  F.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE_TAG;
  F.Format.nChannels = AChannels;
  F.Format.nSamplesPerSec = ARate;
  F.Format.nBlockAlign = static_cast<uint16_t>(BytesPerSample * AChannels);
  F.Format.nAvgBytesPerSec = ARate * F.Format.nBlockAlign;
  F.Format.wBitsPerSample = ABitsPerSample;
  // 22 is the number of bytes that follow the 18-byte WAVEFORMATEX in the 40-byte layout.
  F.Format.cbSize = 22;
  F.wValidBitsPerSample = ABitsPerSample;
  F.dwChannelMask = DefaultChannelMask(AChannels);
  F.SubFormat = PcmSubFormat;
  return F;
}

bool HasWholeFrames(const TALWaveFormatExtensible& AFormat) {
  const uint32_t SampleBytes = (AFormat.Format.wBitsPerSample + 7u) / 8u;
  const uint32_t Align = AFormat.Format.nBlockAlign;
  // For example, 24-bit stereo needs an nBlockAlign of at least 6.
  return Align != 0 && Align >= uint32_t{AFormat.Format.nChannels} * SampleBytes;
}
