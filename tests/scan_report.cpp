// Linked into the scan programs only. With TAGFERRY_SCAN_REPORT in the
// environment the program prints the line scan it runs and the one the CPU
// offers, and ends before main: a scan program that runs AVX2 all the same
// passes the table and proves nothing of its level. Without it the program
// is the one that ships.
#include "text/scan_level.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Asked of the CPU here, not of scan_level, which is what is on trial.
int cpu_level() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return 2;
    if (__builtin_cpu_supports("sse2")) return 1;
#endif
    return 0;
}

[[maybe_unused]] const bool reported = [] {
    if (!std::getenv("TAGFERRY_SCAN_REPORT")) return false;
    std::printf("runs %d of %d\n", scan_level(), cpu_level());
    std::fflush(stdout);
    std::exit(0);
}();

}  // namespace
