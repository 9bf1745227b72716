// The line scan: a block of whole lines from the input stream to the output
// stream, its line feeds found a window at a time with the best instructions
// that the CPU has (text/scan_ops.h).
#pragma once

#include "text/text_in.h"
#include "text/text_out.h"

#include <cstddef>

// Line editing in place: the line's first bytes (at most the limit given
// with it, line feed excluded); the length must stay the same.
typedef void (*line_editor)(char* line, size_t len);

// Writes the block to the output, its CRs removed and every line feed as
// the line end, after the editor has seen the start of each line in it that
// it may change. The editor is given as one kernel for each scan level
// (text/scan_level.h), of which the scan of that level calls its own; it
// sees at most `limit` bytes of a line, and changes only lines whose first
// byte is first_a or first_b: the scan hands it no other line. False once a
// write failed.
bool text_block_write(text_block* b, text_out* out, line_editor bytes, line_editor sse2, line_editor avx2,
                      size_t limit, unsigned char first_a, unsigned char first_b);
