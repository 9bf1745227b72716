// The buffer that each text stream holds, input and output alike.
#pragma once

#include <cstddef>
#include <cstdlib>

// 256 KiB: what one read and one write move stays in the CPU's cache
// between them; larger blocks measured slower (docs/performance.md).
const size_t stream_buffer_size = 0x40000;

// The program's own input pipe is grown to this, where it is one and the
// system lets an unprivileged process do so.
const size_t input_pipe_size = 0x100000;

// After each buffer: looks and vector copies may run this far past its end.
const size_t stream_slack = 64;

// The stream's own buffer of `want` bytes, or, without the memory for it,
// the small one inside the stream: slower, but still correct.
inline unsigned char* take_buffer(size_t want, unsigned char* fallback, size_t fallback_size, size_t* cap, bool* own) {
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(want));
    *own = buf != nullptr;
    *cap = buf ? want : fallback_size;
    return buf ? buf : fallback;
}
