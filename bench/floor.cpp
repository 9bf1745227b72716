// The floor of any filter, for the benchmark: reads 1 MiB blocks, looks at
// every byte once in one vectorised pass (it counts the line feeds, CRs and
// Ctrl-Zs, as a scan must find them), and writes each block as it came.
//
// Usage: floor [IN [OUT]]   (standard input and output by default)
// Prints the counts on standard error, so that the pass cannot be left out.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define FLOOR_X86 1
#endif

namespace {

const size_t block_size = 0x100000;

struct counts {
    uint64_t lf = 0, cr = 0, z = 0;
};

void count_bytes(const unsigned char* p, size_t n, counts* c) {
    for (size_t i = 0; i < n; ++i) {
        c->lf += p[i] == 0x0A;
        c->cr += p[i] == 0x0D;
        c->z += p[i] == 0x1A;
    }
}

#if defined(FLOOR_X86)
__attribute__((target("avx2,popcnt"))) void count_avx2(const unsigned char* p, size_t n, counts* c) {
    const __m256i lfs = _mm256_set1_epi8(0x0A), crs = _mm256_set1_epi8(0x0D), zs = _mm256_set1_epi8(0x1A);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        uint64_t lf = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lfs))) |
                      uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lfs)))) << 32;
        uint64_t cr = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, crs))) |
                      uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, crs)))) << 32;
        __m256i z = _mm256_or_si256(_mm256_cmpeq_epi8(a, zs), _mm256_cmpeq_epi8(b, zs));
        c->lf += static_cast<uint64_t>(__builtin_popcountll(lf));
        c->cr += static_cast<uint64_t>(__builtin_popcountll(cr));
        c->z += !_mm256_testz_si256(z, z);
    }
    count_bytes(p + i, n - i, c);
}

void count_sse2(const unsigned char* p, size_t n, counts* c) {
    const __m128i lfs = _mm_set1_epi8(0x0A), crs = _mm_set1_epi8(0x0D), zs = _mm_set1_epi8(0x1A);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Windows that hold each byte: counting their bits would be a call here.
        c->lf += _mm_movemask_epi8(_mm_cmpeq_epi8(a, lfs)) != 0;
        c->cr += _mm_movemask_epi8(_mm_cmpeq_epi8(a, crs)) != 0;
        c->z += _mm_movemask_epi8(_mm_cmpeq_epi8(a, zs)) != 0;
    }
    count_bytes(p + i, n - i, c);
}
#endif

void look(const unsigned char* p, size_t n, counts* c) {
#if defined(FLOOR_X86)
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    if (avx2) return count_avx2(p, n, c);
    return count_sse2(p, n, c);
#else
    count_bytes(p, n, c);
#endif
}

bool write_all(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t put = write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int in = argc > 1 ? open(argv[1], O_RDONLY) : 0;
    int out = argc > 2 ? open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644) : 1;
    if (in < 0 || out < 0) {
        std::perror("floor: open");
        return 2;
    }
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(block_size));
    if (!buf) return 2;
    counts c;
    for (;;) {
        ssize_t got = read(in, buf, block_size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            std::perror("floor: read");
            return 1;
        }
        if (got == 0) break;
        look(buf, static_cast<size_t>(got), &c);
        if (!write_all(out, buf, static_cast<size_t>(got))) {
            std::perror("floor: write");
            return 1;
        }
    }
    if (out != 1 && close(out) != 0) return 1;
    std::fprintf(stderr, "%llu LF, %llu CR, %llu windows with a Ctrl-Z\n", static_cast<unsigned long long>(c.lf),
                 static_cast<unsigned long long>(c.cr), static_cast<unsigned long long>(c.z));
    return 0;
}
