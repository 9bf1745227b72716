/*
 * Picks the line scan level: on x86 the CPU is asked once, and each call caps that answer by the
 * current limit.
 */
#include "text/scan_level.h"
#include "text/scan_limit.h"
#include "text/scan_ops.h"

namespace {

int g_scan_limit = TAGFERRY_SCAN;

}  // namespace

int scan_level() {
#if defined(TAGFERRY_X86)
    static const int level = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") ? 2
                                                     : __builtin_cpu_supports("sse2") ? 1
                                                                                      : 0);
    return level < g_scan_limit ? level : g_scan_limit;
#else
    return 0;
#endif
}

void text_scan_limit(int level) {
    // The built-in cap still holds: with TAGFERRY_SCAN at 1, a level of 2 gives 1.
    g_scan_limit = level < TAGFERRY_SCAN ? level : TAGFERRY_SCAN;
}
