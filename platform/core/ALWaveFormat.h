// The stream format that a stream-start notice carries: the 40-byte
// WAVEFORMATEXTENSIBLE layout (an 18-byte WAVEFORMATEX followed by the
// extensible fields), kept byte-for-byte so that a copy is one memcpy.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct TALGuid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

struct TALWaveFormatEx {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};

struct TALWaveFormatExtensible {
  TALWaveFormatEx Format;
  // Also read as wSamplesPerBlock or wReserved by other formats.
  uint16_t wValidBitsPerSample;
  uint32_t dwChannelMask;
  TALGuid SubFormat;
};
#pragma pack(pop)

static_assert(sizeof(TALWaveFormatEx) == 18);
static_assert(sizeof(TALWaveFormatExtensible) == 40);

constexpr uint16_t WAVE_FORMAT_EXTENSIBLE_TAG = 0xFFFE;
constexpr uint32_t SPEAKER_FRONT_LEFT = 0x1;
constexpr uint32_t SPEAKER_FRONT_RIGHT = 0x2;

// The default speaker mask of a stream of `AChannels` channels: mono is
// front-left, stereo front-left and front-right, more channels the lowest
// bits in order.
uint32_t DefaultChannelMask(uint16_t AChannels);

// An integer PCM format with every derived field filled in.
TALWaveFormatExtensible MakePcmWaveFormat(uint32_t ARate, uint16_t ABitsPerSample,
                                          uint16_t AChannels);

// Whether the frames of a stream in this format hold every channel's
// sample: `nBlockAlign` is at least `nChannels` samples of
// `wBitsPerSample` rounded up to whole bytes, and not 0. Frames of any
// other format cannot be read without reading past them.
bool HasWholeFrames(const TALWaveFormatExtensible& AFormat);
