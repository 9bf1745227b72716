/*
 * Serves the text streams' byte I/O from one global setup and notes what happens in one global
 * record. start() must come before each run, as it resets the position, the counters and the
 * record together. Reads move through the setup's data until its end, a Ctrl-Z or the planned
 * failure; both write calls end in take(), which collects the bytes.
 */
#include "memory_os.h"

#include <cstdlib>
#include <cstring>

namespace memory_os {
namespace {

setup g_setup;
record g_record;
size_t g_pos;
bool g_ended;
int g_reads, g_writes;
unsigned g_rng;

// Needs a max_chunk above zero, which os_read checks first, or the remainder would divide by zero.
// The upper bits are used because the low bits of such a generator repeat quickly.
size_t next_chunk() {
    g_rng = g_rng * 1103515245u + 12345u;
    return 1 + (g_rng >> 16) % g_setup.max_chunk;
}

// Takes the bytes of one write call. The failing call takes only half of
// them, as a disk that fills up does.
bool take(const byte_span* spans, int count) {
    if (g_record.write_failed) {
        ++g_record.writes_after_fail;
        return false;
    }
    bool fail = ++g_writes == g_setup.fail_write;
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += spans[i].n;
    // A failing call with spans of 3 and 2 bytes keeps 5 / 2 = 2, both from the first span; one of
    // a single byte keeps nothing.
    size_t keep = fail ? total / 2 : total;
    for (int i = 0; i < count && keep > 0; ++i) {
        size_t n = spans[i].n < keep ? spans[i].n : keep;
        g_record.written.append(reinterpret_cast<const char*>(spans[i].p), n);
        keep -= n;
    }
    g_record.write_failed = fail;
    return !fail;
}

}  // namespace

void start(const setup& s) {
    // Copies the pointer to the input, not its bytes, so these must outlive the run.
    g_setup = s;
    g_record = record();
    g_pos = 0;
    g_ended = false;
    g_reads = g_writes = 0;
    g_rng = s.chunk_seed;
}

const record& result() { return g_record; }

}  // namespace memory_os

using namespace memory_os;

void os_init() {}
os_handle os_stdin() { return 0; }
os_handle os_stdout() { return 1; }
bool os_is_terminal(os_handle h) { return h == output && g_setup.terminal; }
// A chunked input is a pipe whose writer pauses before every other read.
bool os_may_wait(os_handle h) { return h == input && g_setup.max_chunk != 0; }
bool os_read_would_wait(os_handle h) { return h == input && g_reads % 2 == 1; }
void os_grow_pipe(os_handle, size_t) {}

long os_read(os_handle h, void* buf, size_t n) {
    if (h != input) std::abort();
    if (g_ended || g_record.read_failed) ++g_record.reads_after_end;
    // The count is 1 at the first read, so a fail_read of 0 matches none.
    if (++g_reads == g_setup.fail_read) {
        g_record.read_failed = true;
        return -1;
    }
    size_t left = g_setup.size - g_pos;
    if (n > left) n = left;
    if (g_setup.max_chunk) {
        size_t chunk = next_chunk();
        if (n > chunk) n = chunk;
    }
    if (n == 0) {
        g_ended = true;
        return 0;
    }
    std::memcpy(buf, g_setup.data + g_pos, n);
    // Nothing after a Ctrl-Z is of any use, nor is reading on.
    if (std::memchr(g_setup.data + g_pos, 0x1A, n)) g_ended = true;
    g_pos += n;
    return static_cast<long>(n);
}

bool os_write(os_handle h, const void* buf, size_t n) {
    if (h != output) std::abort();
    byte_span span = {static_cast<const unsigned char*>(buf), n};
    return take(&span, 1);
}

bool os_write_spans(os_handle h, const byte_span* spans, int count) {
    if (h != output) std::abort();
    return take(spans, count);
}

size_t os_span_min(os_handle) { return g_setup.span_min; }

bool os_sync(os_handle) { return true; }
bool os_close(os_handle) { return true; }
