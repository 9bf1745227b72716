// The byte I/O of the text streams over memory, for the fuzz target: the
// input is read in chunks of chosen sizes, the output is collected, and one
// read or one write can be made to fail.
#pragma once

#include "platform/platform.h"  // the byte I/O that it stands in for

#include <string>

namespace memory_os {

const os_handle input = 3;
const os_handle output = 4;

struct setup {
    const unsigned char* data = nullptr;
    size_t size = 0;
    unsigned max_chunk = 0;   // 0: each read gets all that it asks for
    unsigned chunk_seed = 0;  // varies the chunk sizes, 1 to max_chunk
    bool terminal = false;    // the output is a terminal
    size_t span_min = 1;      // shorter lent spans are copied
    int fail_read = 0;        // the n-th read fails (0: none)
    int fail_write = 0;       // the n-th write fails after part of its bytes
};

struct record {
    std::string written;
    bool read_failed = false;
    bool write_failed = false;
    int reads_after_end = 0;     // reads once the input had ended, or had failed
    int writes_after_fail = 0;
};

// Starts a new run; the record is kept until the next one.
void start(const setup& s);
const record& result();

}  // namespace memory_os
