// The program's own text streams over the byte I/O of platform/, as the
// rooms above use them: the input (text_in.h), the output (text_out.h) and
// the line scan between them (line_scan.h). On input every CR is removed and
// the first Ctrl-Z ends the input; on output every LF becomes the line end
// of text_out.h.
// Bytes are otherwise untouched, NUL included, and are the same on every
// platform. Nothing here knows a file name.
#pragma once

#include "text/line_scan.h"
#include "text/text_in.h"
#include "text/text_out.h"
