/*
 * Releases a PulseAudio stream whose state may still change. DiscardStream clears the read and
 * write callbacks, then acts on the current state. A stream still being created, or one now
 * disconnecting, gets DiscardedStreamStateCallback. Any other stream is unreferenced at once.
 */
#include "PulseStream.h"

void DiscardedStreamStateCallback(pa_stream* AStream, void*) {
  switch (pa_stream_get_state(AStream)) {
    case PA_STREAM_READY:
      pa_stream_disconnect(AStream);
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      // Cleared before the unref, so no later state change calls back into a freed stream.
      pa_stream_set_state_callback(AStream, nullptr, nullptr);
      pa_stream_unref(AStream);
      break;
    default:
      break;
  }
}

void DiscardStream(pa_stream* AStream) {
  pa_stream_set_read_callback(AStream, nullptr, nullptr);
  pa_stream_set_write_callback(AStream, nullptr, nullptr);
  switch (pa_stream_get_state(AStream)) {
    case PA_STREAM_CREATING:
      pa_stream_set_state_callback(AStream, DiscardedStreamStateCallback, nullptr);
      break;
    case PA_STREAM_READY:
      pa_stream_set_state_callback(AStream, DiscardedStreamStateCallback, nullptr);
      pa_stream_disconnect(AStream);
      break;
    // Unconnected, failed or terminated: there is nothing to wait for.
    default:
      pa_stream_set_state_callback(AStream, nullptr, nullptr);
      pa_stream_unref(AStream);
      break;
  }
}
