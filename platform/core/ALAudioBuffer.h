// Interleaved PCM frames in one format (rate, sample width, channels and
// channel mask). A buffer refers to a shared byte block: buffers made over
// the same block see the same samples. MakeCopy and Assign copy the frames.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "ALWaveFormat.h"
#include "SLBlockBuffer.h"

class TALAudioBuffer;
using IALAudioBuffer = TALAudioBuffer;
using IALAudioBufferPtr = std::shared_ptr<TALAudioBuffer>;

// Raised for a channel or frame index outside a buffer.
class ERangeError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

class TALAudioBuffer {
 public:
  // A new buffer of `ASize` frames; its content is undefined.
  static IALAudioBufferPtr CreateSizeEx(uint32_t ARate, uint16_t ABitsPerSample, uint16_t AChannels,
                                        uint32_t ASize, uint32_t ASpeakerMask);
  static IALAudioBufferPtr CreateSize(const TALWaveFormatExtensible& AFormat, uint32_t ASize);
  // A new buffer over the frames of `ASource`, sharing them (no copy).
  static IALAudioBufferPtr CreateUniversal(const TALAudioBuffer& ASource);

  TALAudioBuffer(uint32_t ARate, uint16_t ABitsPerSample, uint16_t AChannels, uint32_t ASpeakerMask,
                 ISLBlockBufferPtr AData, uint32_t ASize);

  uint32_t GetSize() const { return FSize; }
  uint32_t GetSampleRate() const { return FRate; }
  uint16_t GetChannels() const { return FChannels; }
  uint16_t GetSampleBitWidth() const { return FBitsPerSample; }
  uint32_t GetBytesPerSample() const { return (FBitsPerSample + 7u) / 8u; }
  // Bytes per frame.
  uint32_t GetDataStep() const { return GetBytesPerSample() * FChannels; }
  size_t GetByteSize() const { return size_t{FSize} * GetDataStep(); }
  TALWaveFormatExtensible GetWaveFormat() const;

  const uint8_t* ReadData() const { return FData ? FData->Read() : nullptr; }
  uint8_t* ModifyData() { return FData ? FData->Modify() : nullptr; }

  // Copies `ACount` frames from frame `ASourceIndex` of this buffer to frame
  // `ADestIndex` of `ADest`. Both ranges must lie inside their buffers and
  // the formats must have the same frame size; otherwise ERangeError.
  void CopyTo(uint32_t ASourceIndex, TALAudioBuffer& ADest, uint32_t ADestIndex,
              uint32_t ACount) const;
  // Takes the format and a copy of the frames of `ASource`.
  void Assign(const TALAudioBuffer& ASource);
  // `ASize` 0 changes nothing; otherwise the buffer holds `ASize` frames, the
  // first min(old, new) kept when `APreserveData` is set. New frames are
  // undefined. Throws std::bad_alloc when the memory cannot be had, leaving
  // the buffer as it was.
  void Resize(uint32_t ASize, bool APreserveData);
  // Every sample becomes silence: 128 for the unsigned samples of up to 8
  // bits, 0 for the signed wider ones, whatever their width.
  void FillSilence();
  // The raw sample of frame `AIndex`, channel `AChannel`: an 8-bit sample as
  // its unsigned byte, 16 bits sign-extended, 24 bits as the unsigned value of
  // its three bytes, 32 bits unchanged.
  int32_t GetSample(uint32_t AIndex, uint32_t AChannel) const;
  // A new buffer with the same format and its own copy of the frames.
  IALAudioBufferPtr MakeCopy() const;

 private:
  uint32_t FRate;
  uint16_t FBitsPerSample;
  uint16_t FChannels;
  uint32_t FChannelMask;
  ISLBlockBufferPtr FData;
  uint32_t FSize;
};

// Stores the low `ABytesPerSample` bytes of `AValue` (least significant byte
// first) into `ACount` samples spaced `AStep` bytes apart from `ADest` on.
void FillStridedSamples(uint8_t* ADest, size_t AStep, size_t ACount, uint32_t ABytesPerSample,
                        int32_t AValue);
