// Differential fuzz target: arbitrary bytes go through the real pass (text
// streams, pieces, rewrite_line, output translation) over memory, with odd
// buffer sizes, odd read sizes, each line scan, and a failing read or write;
// the result is compared with the plain model below.
//
// An input is four bytes of setup and then the bytes to convert:
//   0  input buffer: 0 the real size, else at least a whole line start
//   1  bits 0-6: longest read (0: as much as asked); bit 7: output is a terminal
//   2  output buffer: 0 the real size, else a few bytes to a few KiB
//   3  bits 0-6: the n-th call fails (0: none); bit 7: a read, else a write
// The input's length picks how short a lent span is copied instead: never,
// below 97 bytes, or always.
#include "convert/convert.h"
#include "memory_os.h"
#include "text/scan_limit.h"
#include "text/text_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// ---- The model: the rules, byte by byte, with nothing shared ----------------

const unsigned char error_prefix[] = {0x83, 0x47, 0x83, 0x89, 0x81, 0x5B, 0x20, 0x45};
const unsigned char warning_prefix[] = {0x8C, 0x78, 0x8D, 0x90, 0x20, 0x57};

bool begins_with(const std::string& s, const unsigned char* prefix, size_t n) {
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(s[i]) != prefix[i]) return false;
    }
    return true;
}

// One piece as read, line feed included when it has one.
void model_rewrite(std::string& piece) {
    size_t header;
    if (begins_with(piece, error_prefix, 8)) {
        header = 12;
    } else if (begins_with(piece, warning_prefix, 6)) {
        header = 10;
    } else {
        return;
    }
    size_t start = header + 1;  // after the separator byte
    size_t blank = start;
    while (blank < piece.size() && piece[blank] != ' ') ++blank;
    if (blank >= piece.size()) return;
    size_t colon = blank + 1;
    while (colon < piece.size() && piece[colon] != ':') ++colon;
    if (colon >= piece.size()) return;
    piece = piece.substr(start, colon - start) + ":" + piece.substr(0, header) + piece.substr(colon);
}

std::string model(const unsigned char* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size && data[i] != 0x1A; ++i) {
        if (data[i] != 0x0D) text += static_cast<char>(data[i]);
    }
    std::string out;
    bool line_start = true;
    size_t i = 0;
    while (i < text.size()) {
        // The rewrite sees pieces of at most 2047 bytes, each ending after a
        // line feed or where the 2047 bytes end.
        std::string piece;
        while (i < text.size() && piece.size() < 2047) {
            piece += text[i++];
            if (piece.back() == '\n') break;
        }
        if (line_start) model_rewrite(piece);
        line_start = piece.back() == '\n';
        for (char c : piece) {
            if (c == '\n') out += '\r';
            out += c;
        }
    }
    return out;
}

// ---- The real pass ------------------------------------------------------------

struct run_result {
    pass_status status;
    bool closed;
};

run_result run_pass(size_t in_cap, size_t out_cap) {
    text_in in;
    text_in_open(&in, memory_os::input, in_cap);
    text_out out;
    text_out_open(&out, memory_os::output, out_cap);
    pass_status st = convert_pass(&in, &out);
    bool closed = text_out_close(&out, false);
    text_in_close(&in);
    return {st, closed};
}

[[noreturn]] void mismatch(const char* what, int scan, size_t in_cap, size_t out_cap, const std::string& got,
                           const std::string& want) {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    std::fprintf(stderr,
                 "convert_fuzz: %s (scan %d, input buffer %zu, output buffer %zu): "
                 "%zu bytes written, %zu expected, first difference at %zu\n",
                 what, scan, in_cap, out_cap, got.size(), want.size(), at);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 4) return 0;
    const unsigned char* data = bytes + 4;
    size_t data_size = size - 4;

    size_t in_cap = bytes[0] == 0 ? stream_buffer_size : line_window + (bytes[0] - 1u) * 31u;
    size_t out_cap = bytes[2] == 0 ? stream_buffer_size : bytes[2] < 128 ? bytes[2] : (bytes[2] - 127u) * 53u;
    memory_os::setup s;
    s.data = data;
    s.size = data_size;
    s.max_chunk = bytes[1] & 0x7F;
    s.chunk_seed = static_cast<unsigned>(size) * 2654435761u;
    s.terminal = (bytes[1] & 0x80) != 0;
    const size_t span_mins[] = {1, 97, SIZE_MAX};
    s.span_min = span_mins[size % 3];
    int fail_at = bytes[3] & 0x7F;
    (bytes[3] & 0x80 ? s.fail_read : s.fail_write) = fail_at;

    const std::string want = model(data, data_size);
    for (int scan = 0; scan <= 2; ++scan) {
        text_scan_limit(scan);
        memory_os::start(s);
        run_result r = run_pass(in_cap, out_cap);
        const memory_os::record& rec = memory_os::result();
        const std::string& got = rec.written;

        if (rec.reads_after_end > 0) mismatch("read on after the end of the input", scan, in_cap, out_cap, got, want);
        if (rec.writes_after_fail > 0) mismatch("wrote on after a failed write", scan, in_cap, out_cap, got, want);
        if (rec.read_failed || rec.write_failed) {
            // Stopped early: what is there must be the start of the right output.
            bool reported = rec.read_failed ? r.status == pass_status::read_failed
                                            : r.status == pass_status::write_failed || !r.closed;
            if (!reported) mismatch("failure not reported", scan, in_cap, out_cap, got, want);
            if (got.size() > want.size() || want.compare(0, got.size(), got) != 0) {
                mismatch("output before the failure differs", scan, in_cap, out_cap, got, want);
            }
        } else {
            if (r.status != pass_status::done || !r.closed) {
                mismatch("failure reported without one", scan, in_cap, out_cap, got, want);
            }
            if (got != want) mismatch("output differs", scan, in_cap, out_cap, got, want);
        }
    }
    return 0;
}
