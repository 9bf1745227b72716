// Which line scan the CPU runs: the streams' kernels and the rewrite of a
// line each pick their instructions by it.
#pragma once

// 2 with AVX2, 1 with SSE2, 0 with neither; at most the test hook's limit
// (text/scan_limit.h).
int scan_level();
