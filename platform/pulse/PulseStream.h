// Letting go of a stream that may not be ready yet: the server only takes a
// disconnection from a ready stream, and a stream dropped while it is being
// made would otherwise stay on the server for as long as the connection.
#pragma once

#include <pulse/stream.h>

// Takes over the caller's reference: disconnects the stream now if it is
// ready, or as soon as it is, and frees it once the server has removed it.
// The stream's callbacks are replaced. Loop thread or under the loop lock.
void DiscardStream(pa_stream* AStream);

// The stream's state callback while it is being let go; `AUserData` is
// unused. Exposed for owners that wait for the removal themselves.
void DiscardedStreamStateCallback(pa_stream* AStream, void* AUserData);
