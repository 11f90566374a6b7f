// A block of raw bytes shared by reference: the storage behind audio buffers
// and the meter's per-period sample blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TSLBlockBuffer;
using ISLBlockBuffer = TSLBlockBuffer;
using ISLBlockBufferPtr = std::shared_ptr<TSLBlockBuffer>;

class TSLBlockBuffer {
 public:
  // A new block of `ABytes` bytes; its content is undefined.
  // Throws std::bad_alloc when the memory cannot be had.
  static ISLBlockBufferPtr CreateSize(size_t ABytes);

  explicit TSLBlockBuffer(size_t ABytes);
  TSLBlockBuffer(const TSLBlockBuffer&) = delete;
  TSLBlockBuffer& operator=(const TSLBlockBuffer&) = delete;

  size_t GetSize() const { return FSize; }
  // Both give the first byte; the block has no read-only mode of its own.
  const uint8_t* Read() const { return FData.get(); }
  uint8_t* Modify() { return FData.get(); }

 private:
  std::unique_ptr<uint8_t[]> FData;
  size_t FSize;
};
