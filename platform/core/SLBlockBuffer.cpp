/*
 * Allocates a shared byte block; asking for zero bytes gives a null data pointer.
 */
#include "SLBlockBuffer.h"

ISLBlockBufferPtr TSLBlockBuffer::CreateSize(size_t ABytes) {
  return std::make_shared<TSLBlockBuffer>(ABytes);
}

TSLBlockBuffer::TSLBlockBuffer(size_t ABytes)
    : FData(ABytes ? new uint8_t[ABytes] : nullptr), FSize(ABytes) {}
