// Message conversion: the rewrite of one error or warning line into the
// tag-jump form, and the one pass over the input.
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

enum class pass_status { done, read_failed, write_failed };

// The pass itself over streams already open: every line of the input,
// rewritten where it starts, to the output. Stops at the first failure;
// what was converted before it has been handed to the output.
pass_status convert_pass(text_in* in, text_out* out);

// Converts the input (standard input when input_name is null) into the output
// (standard output when output_name is null). With temp_name given, the output
// is instead a new temporary file whose name is chosen into temp_name once the
// input is open; it gets the input's permission bits and is synced to disk.
// Every failure ends the process with its diagnostic.
void convert_stream(const char* input_name, const char* output_name, char* temp_name);
