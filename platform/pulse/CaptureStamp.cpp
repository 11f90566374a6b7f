/*
 * Publishes a stamp per thread. Each object saves the stamp it replaces and restores it when it
 * goes.
 */
#include "CaptureStamp.h"

namespace {

thread_local std::optional<TCaptureStamp::TClock::time_point> GCurrent;

}  // namespace

TCaptureStamp::TCaptureStamp(TClock::time_point AFirstFrame) : FPrevious(GCurrent) {
  GCurrent = AFirstFrame;
}

TCaptureStamp::~TCaptureStamp() { GCurrent = FPrevious; }

std::optional<TCaptureStamp::TClock::time_point> TCaptureStamp::Current() { return GCurrent; }
