// The kernels of each instruction set that the streams look through bytes
// with: line feeds and CRs a window at a time, Ctrl-Z, and vector copies.
// For text/ alone; the rooms above see none of it.
#pragma once

#include "text/scan_level.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// On x86 the line feeds are found with SSE2 or AVX2, whichever the CPU has;
// elsewhere (and on a CPU with neither) byte by byte. TAGFERRY_SCAN caps
// the choice (0 bytes, 1 SSE2, 2 AVX2), so that the tests can run each.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TAGFERRY_X86 1
#include <immintrin.h>
#endif
#ifndef TAGFERRY_SCAN
#define TAGFERRY_SCAN 2
#endif

// 32-bit Windows keeps the stack aligned to 4 bytes only, and the vector
// code keeps vectors on it: each way into that code realigns the stack
// (TAGFERRY_ENTRY). Not -mstackrealign for the whole program: with it, GCC
// inlines nothing into a function built for other instructions.
#if defined(_WIN32) && defined(__i386__)
#define TAGFERRY_ENTRY __attribute__((force_align_arg_pointer))
#else
#define TAGFERRY_ENTRY
#endif

// A way into vector code built for the instructions `isa`, with all that it
// calls inlined.
#define TAGFERRY_VECTOR_ENTRY(isa) TAGFERRY_ENTRY __attribute__((target(isa), flatten))

// Every line scan, each with the attributes of its entry points: gen(ops,
// attributes) is given one line per instruction set, and makes that set's
// entry points.
#if defined(TAGFERRY_X86)
#define TAGFERRY_EACH_SCAN(gen)                    \
    gen(ops_bytes, )                               \
    gen(ops_sse2, TAGFERRY_VECTOR_ENTRY("sse2"))   \
    gen(ops_avx2, TAGFERRY_VECTOR_ENTRY("avx2"))
#else
#define TAGFERRY_EACH_SCAN(gen) gen(ops_bytes, )
#endif

const unsigned char CR = 0x0D;
const unsigned char LF = 0x0A;
const unsigned char CTRL_Z = 0x1A;

// Line feeds and CRs are looked for a window at a time, one bit a byte: 64
// bytes, or 32 on a 32-bit target, where a wider mask takes two registers.
#if defined(__i386__)
typedef uint32_t window_bits;
#else
typedef uint64_t window_bits;
#endif
const size_t window_size = 8 * sizeof(window_bits);
// Ctrl-Z is looked for 64 bytes at a time, and 256 while it is not there.
const size_t z_window = 64;

// Each ops type is the line scan of one scan level (scan_level.h). get
// sets bit i of lf and cr when byte i of the window at w is a LF or a CR;
// lf_only sets lf so and tells whether the window has no CR; crlf_only
// sets lf so and tells whether the window's CRs are exactly the
// bytes before its line feeds, counting the byte before the window, which
// must be readable; heads sets bit i when byte i is a or b; any_ctrl_z
// tells whether the 256 bytes at w hold a Ctrl-Z, ctrl_z sets bit i when
// byte i of the 64 at w is one. copy moves n
// bytes in whole vectors, at least one: it may read and write up to 63
// bytes past either end, which the slack after both buffers takes.
struct ops_bytes {
    static constexpr int level = 0;
    static void get(const unsigned char* w, window_bits* lf, window_bits* cr) {
        window_bits l = 0, c = 0;
        for (unsigned i = 0; i < window_size; ++i) {
            l |= static_cast<window_bits>(w[i] == LF) << i;
            c |= static_cast<window_bits>(w[i] == CR) << i;
        }
        *lf = l;
        *cr = c;
    }
    static bool crlf_only(const unsigned char* w, window_bits* lf) {
        window_bits cr;
        get(w, lf, &cr);
        return ((cr << 1) | (w[-1] == CR)) == *lf;
    }
    static bool lf_only(const unsigned char* w, window_bits* lf) {
        window_bits cr;
        get(w, lf, &cr);
        return cr == 0;
    }
    static window_bits heads(const unsigned char* w, unsigned char a, unsigned char b) {
        window_bits h = 0;
        for (unsigned i = 0; i < window_size; ++i) h |= static_cast<window_bits>(w[i] == a || w[i] == b) << i;
        return h;
    }
    static bool any_ctrl_z(const unsigned char* w) {
        return ctrl_z(w) || ctrl_z(w + 64) || ctrl_z(w + 128) || ctrl_z(w + 192);
    }
    static uint64_t ctrl_z(const unsigned char* w) {
        uint64_t z = 0;
        for (unsigned i = 0; i < 64; ++i) z |= static_cast<uint64_t>(w[i] == CTRL_Z) << i;
        return z;
    }
    static void copy(unsigned char* dst, const unsigned char* src, size_t n) { std::memcpy(dst, src, n); }
};

#if defined(TAGFERRY_X86)
struct ops_sse2 {
    static constexpr int level = 1;
    __attribute__((target("sse2"))) static void get(const unsigned char* w, window_bits* lf, window_bits* cr) {
        const __m128i lfs = _mm_set1_epi8(static_cast<char>(LF));
        const __m128i crs = _mm_set1_epi8(static_cast<char>(CR));
        window_bits l = 0, c = 0;
        for (unsigned k = 0; k < window_size / 16; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + size_t{16} * k));
            l |= static_cast<window_bits>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs)))) << (16 * k);
            c |= static_cast<window_bits>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, crs)))) << (16 * k);
        }
        *lf = l;
        *cr = c;
    }
    __attribute__((target("sse2"))) static bool crlf_only(const unsigned char* w, window_bits* lf) {
        const __m128i lfs = _mm_set1_epi8(static_cast<char>(LF));
        const __m128i crs = _mm_set1_epi8(static_cast<char>(CR));
        window_bits l = 0;
        __m128i bad = _mm_setzero_si128();
        for (unsigned k = 0; k < window_size / 16; ++k) {
            const unsigned char* at = w + size_t{16} * k;
            __m128i ls = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), lfs);
            __m128i cs = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1)), crs);
            bad = _mm_or_si128(bad, _mm_xor_si128(ls, cs));
            l |= static_cast<window_bits>(static_cast<unsigned>(_mm_movemask_epi8(ls))) << (16 * k);
        }
        *lf = l;
        return _mm_movemask_epi8(bad) == 0;
    }
    __attribute__((target("sse2"))) static bool lf_only(const unsigned char* w, window_bits* lf) {
        const __m128i lfs = _mm_set1_epi8(static_cast<char>(LF));
        const __m128i crs = _mm_set1_epi8(static_cast<char>(CR));
        window_bits l = 0;
        __m128i crs_seen = _mm_setzero_si128();
        for (unsigned k = 0; k < window_size / 16; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + size_t{16} * k));
            crs_seen = _mm_or_si128(crs_seen, _mm_cmpeq_epi8(v, crs));
            l |= static_cast<window_bits>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs)))) << (16 * k);
        }
        *lf = l;
        return _mm_movemask_epi8(crs_seen) == 0;
    }
    __attribute__((target("sse2"))) static window_bits heads(const unsigned char* w, unsigned char a, unsigned char b) {
        const __m128i as = _mm_set1_epi8(static_cast<char>(a));
        const __m128i bs = _mm_set1_epi8(static_cast<char>(b));
        window_bits h = 0;
        for (unsigned k = 0; k < window_size / 16; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + size_t{16} * k));
            __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, as), _mm_cmpeq_epi8(v, bs));
            h |= static_cast<window_bits>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
        }
        return h;
    }
    __attribute__((target("sse2"))) static bool any_ctrl_z(const unsigned char* w) {
        const __m128i zs = _mm_set1_epi8(static_cast<char>(CTRL_Z));
        __m128i any = _mm_setzero_si128();
        for (unsigned k = 0; k < 16; ++k) {
            any = _mm_or_si128(any, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + size_t{16} * k)), zs));
        }
        return _mm_movemask_epi8(any) != 0;
    }
    __attribute__((target("sse2"))) static uint64_t ctrl_z(const unsigned char* w) {
        const __m128i zs = _mm_set1_epi8(static_cast<char>(CTRL_Z));
        uint64_t z = 0;
        for (unsigned k = 0; k < 4; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + size_t{16} * k));
            z |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zs)))) << (16 * k);
        }
        return z;
    }
    __attribute__((target("sse2"))) static void copy(unsigned char* dst, const unsigned char* src, size_t n) {
        size_t i = 0;
        do {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
            i += 16;
        } while (i < n);
    }
};

struct ops_avx2 {
    static constexpr int level = 2;
    __attribute__((target("avx2"))) static void get(const unsigned char* w, window_bits* lf, window_bits* cr) {
        const __m256i lfs = _mm256_set1_epi8(static_cast<char>(LF));
        const __m256i crs = _mm256_set1_epi8(static_cast<char>(CR));
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
        window_bits l = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, lfs)));
        window_bits c = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, crs)));
        if constexpr (window_size == 64) {
            // The shift is written as half the window: a 32-bit mask, which
            // never gets here, must not see a shift by its own width.
            const unsigned high = window_size / 2;
            __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32));
            l |= static_cast<window_bits>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, lfs))))
                 << high;
            c |= static_cast<window_bits>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, crs))))
                 << high;
        }
        *lf = l;
        *cr = c;
    }
    __attribute__((target("avx2"))) static bool crlf_only(const unsigned char* w, window_bits* lf) {
        const __m256i lfs = _mm256_set1_epi8(static_cast<char>(LF));
        const __m256i crs = _mm256_set1_epi8(static_cast<char>(CR));
        __m256i ls = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)), lfs);
        __m256i cs = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w - 1)), crs);
        __m256i bad = _mm256_xor_si256(ls, cs);
        window_bits l = static_cast<uint32_t>(_mm256_movemask_epi8(ls));
        if constexpr (window_size == 64) {
            const unsigned high = window_size / 2;
            __m256i hs = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32)), lfs);
            __m256i hc = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 31)), crs);
            bad = _mm256_or_si256(bad, _mm256_xor_si256(hs, hc));
            l |= static_cast<window_bits>(static_cast<uint32_t>(_mm256_movemask_epi8(hs))) << high;
        }
        *lf = l;
        return _mm256_testz_si256(bad, bad);
    }
    __attribute__((target("avx2"))) static bool lf_only(const unsigned char* w, window_bits* lf) {
        const __m256i lfs = _mm256_set1_epi8(static_cast<char>(LF));
        const __m256i crs = _mm256_set1_epi8(static_cast<char>(CR));
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
        __m256i crs_seen = _mm256_cmpeq_epi8(lo, crs);
        window_bits l = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, lfs)));
        if constexpr (window_size == 64) {
            const unsigned high = window_size / 2;
            __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32));
            crs_seen = _mm256_or_si256(crs_seen, _mm256_cmpeq_epi8(hi, crs));
            l |= static_cast<window_bits>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, lfs))))
                 << high;
        }
        *lf = l;
        return _mm256_testz_si256(crs_seen, crs_seen);
    }
    __attribute__((target("avx2"))) static window_bits heads(const unsigned char* w, unsigned char a, unsigned char b) {
        const __m256i as = _mm256_set1_epi8(static_cast<char>(a));
        const __m256i bs = _mm256_set1_epi8(static_cast<char>(b));
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
        window_bits h = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(lo, as), _mm256_cmpeq_epi8(lo, bs))));
        if constexpr (window_size == 64) {
            const unsigned high = window_size / 2;
            __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32));
            h |= static_cast<window_bits>(static_cast<uint32_t>(_mm256_movemask_epi8(
                     _mm256_or_si256(_mm256_cmpeq_epi8(hi, as), _mm256_cmpeq_epi8(hi, bs)))))
                 << high;
        }
        return h;
    }
    __attribute__((target("avx2"))) static bool any_ctrl_z(const unsigned char* w) {
        const __m256i zs = _mm256_set1_epi8(static_cast<char>(CTRL_Z));
        __m256i any = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)), zs);
        for (unsigned k = 1; k < 8; ++k) {
            any = _mm256_or_si256(
                any, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + size_t{32} * k)), zs));
        }
        return !_mm256_testz_si256(any, any);
    }
    __attribute__((target("avx2"))) static uint64_t ctrl_z(const unsigned char* w) {
        const __m256i zs = _mm256_set1_epi8(static_cast<char>(CTRL_Z));
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
        __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32));
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, zs))) |
               static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, zs)))) << 32;
    }
    __attribute__((target("avx2"))) static void copy(unsigned char* dst, const unsigned char* src, size_t n) {
        size_t i = 0;
        do {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
            i += 32;
        } while (i < n);
    }
};
#endif

// Used on 32-bit targets, where windows are 32 bytes.
[[maybe_unused]] inline unsigned lowest_bit(uint32_t v) {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctz(v));
#else
    unsigned i = 0;
    while (!(v & 1)) {
        v >>= 1;
        ++i;
    }
    return i;
#endif
}

inline unsigned lowest_bit(uint64_t v) {
#if defined(__GNUC__) && !defined(__i386__)
    return static_cast<unsigned>(__builtin_ctzll(v));
#else
    // By halves: a 64-bit count is a library call on a 32-bit target.
    uint32_t low = static_cast<uint32_t>(v);
    return low ? lowest_bit(low) : 32 + lowest_bit(static_cast<uint32_t>(v >> 32));
#endif
}

// run(ops, args...) with the ops of the line scan that scan_level picks.
// The arguments go on as they are rather than captured by run, so that the
// compiler still sees a constant among them.
template <class F, class... A>
inline auto with_scan(F run, A... args) {
    switch (scan_level()) {
#if defined(TAGFERRY_X86)
    case 2:
        return run(ops_avx2(), args...);
    case 1:
        return run(ops_sse2(), args...);
#endif
    default:
        return run(ops_bytes(), args...);
    }
}
