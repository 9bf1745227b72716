// For tests only: the shipping program picks its line scan from the CPU.
#pragma once

// Lowers the line scan to bytes (0), SSE2 (1) or AVX2 (2) at most, so that
// one test binary can run every one on a CPU that has them all.
void text_scan_limit(int level);
