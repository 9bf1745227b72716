#include "convert/convert.h"
#include "text/text_stream.h"

pass_status convert_pass(text_in* in, text_out* out) {
    // Only a line's own start can hold a message header; the rest of a long
    // line passes as it is, and so does every line that starts otherwise.
    text_block block;
    for (;;) {
        read_status st = text_in_block(in, &block);
        if (st == read_status::end) return pass_status::done;
        if (st == read_status::failed) return pass_status::read_failed;
        if (st == read_status::waits) {
            if (!text_out_flush(out)) return pass_status::write_failed;
            continue;
        }
        if (!text_block_write(&block, out, rewrite_line_plain, rewrite_line_sse2, rewrite_line_avx2, line_window,
                              error_first_byte, warning_first_byte)) {
            return pass_status::write_failed;
        }
    }
}
