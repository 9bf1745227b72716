// Message conversion: the rewrite of one error or warning line into the
// tag-jump form, and the one pass over streams that are already open. No
// file names, no diagnostics, no OS: the caller opens, reports and closes.
#pragma once

#include <cstddef>

struct text_in;
struct text_out;

// Only this much of a line is ever looked at by the rewrite.
const size_t line_window = 2047;

// Rearranges an error or warning line in place ("エラー E2100 a.cpp 42: t"
// becomes "a.cpp 42:エラー E2100: t"); any other line is left as it is. The
// length never changes, and every byte counts, NUL included.
void rewrite_line(char* line, size_t len);
// The same with the instructions of one line scan (text/scan_level.h), as
// rewrite_line picks them: words for level 0, SSE2 for level 1 and AVX2
// for level 2 (where the CPU is x86; words elsewhere). Each may be called
// only where the CPU has its instructions.
void rewrite_line_plain(char* line, size_t len);
void rewrite_line_sse2(char* line, size_t len);
void rewrite_line_avx2(char* line, size_t len);
// The first bytes of the two headers: rewrite_line changes no other line.
const unsigned char error_first_byte = 0x83;
const unsigned char warning_first_byte = 0x8C;

enum class pass_status { done, read_failed, write_failed };

// The pass itself over streams already open: every line of the input,
// rewritten where it starts, to the output. Stops at the first failure;
// what was converted before it has been handed to the output.
pass_status convert_pass(text_in* in, text_out* out);
