/*
 * Folds 64-byte blocks into the eight SHA-256 state words, once in plain C++ and once with the x86
 * SHA instructions. Both versions update the caller's state in place, leave padding to the caller
 * and must give identical words, so they can be exchanged between calls. Callers must ask
 * shaExtensionsAvailable before using the instruction version on x86, since a CPU without it
 * cannot execute that code. On other platforms that function forwards to the portable one and the
 * check answers false.
 */
#include "upload/sha256_compress.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QUILLBORN_SHA_X86 1
#endif

namespace quillborn::sha256 {

// The alignment is required: the SHA version reads four constants at a time with an aligned load.
alignas(16) const std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

const std::uint32_t kInitialHash[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

namespace {

// The count must be 1 to 31; with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
inline std::uint32_t rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

inline std::uint32_t loadBigEndian(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

}  // namespace

void compressPortable(std::uint32_t state[8], const unsigned char* blocks, std::size_t blockCount) {
    // One schedule array for the whole call, reused for every block.
    std::uint32_t w[64];
    for (std::size_t block = 0; block < blockCount; ++block) {
        const unsigned char* p = blocks + block * 64;
        for (int t = 0; t < 16; ++t)
            w[t] = loadBigEndian(p + 4 * t);
        // Each further word depends on those 2, 7, 15 and 16 places back, so the array has to be
        // filled in rising order.
        for (int t = 16; t < 64; ++t) {
            const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            const std::uint32_t ch = (e & f) ^ (~e & g);
            const std::uint32_t t1 = h + s1 + ch + kRoundConstants[t] + w[t];
            const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + maj;
            // The order matters: each variable takes its neighbour's old value before that one is
            // overwritten, and e needs d before d becomes c.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding the result to the previous state, modulo 2^32, chains this block to those before
        // it.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef QUILLBORN_SHA_X86

// The SHA extensions keep the state as the two lanes ABEF and CDGH; every
// sha256rnds2 performs two rounds, and msg1/msg2 extend the schedule four words
// at a time, so the 64 rounds are 16 groups of four with a rolling window of
// four schedule registers.
__attribute__((target("sha,sse4.1,ssse3"))) void compressShaExtensions(std::uint32_t state[8],
                                                                       const unsigned char* blocks,
                                                                       std::size_t blockCount) {
    // Reverses the bytes within each 32-bit word, because message words are big-endian and x86
    // loads are little-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

    // Unaligned loads, since the state pointer carries no promise of 16-byte alignment.
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);                // CDAB
    state1 = _mm_shuffle_epi32(state1, 0x1B);          // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);       // CDGH

    for (std::size_t block = 0; block < blockCount; ++block) {
        const unsigned char* p = blocks + block * 64;
        const __m128i abefSave = state0;
        const __m128i cdghSave = state1;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i)
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            // Group 5, for example, uses register 1 with constants 20 to 23.
            __m128i words = _mm_add_epi32(
                msg[group & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * group])));
            // Two rounds use the lower two words, and the result takes the place of the older
            // half. The second call below swaps the roles back, so state0 is ABEF again after each
            // group.
            state1 = _mm_sha256rnds2_epu32(state1, state0, words);
            // Group 3 finishes words 16 to 19 and group 14 finishes 60 to 63; the last group needs
            // no successor.
            if (group >= 3 && group < 15) {
                const int next = (group + 1) & 3;
                // Gathers the words seven places back: in group 3 these are words 9 to 12, three
                // from the previous register and one from the current.
                const __m128i carry = _mm_alignr_epi8(msg[group & 3], msg[(group + 3) & 3], 4);
                msg[next] = _mm_sha256msg2_epu32(_mm_add_epi32(msg[next], carry), msg[group & 3]);
            }
            // Moves the upper two words down, where the next two rounds expect them.
            words = _mm_shuffle_epi32(words, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, words);
            // Prepares a register for its reuse three groups later. This must follow the carry
            // step above, which still needs the register's unchanged words. Group 12 prepares
            // words 44 to 47, the last ones needed, for 60 to 63.
            if (group >= 1 && group < 13) {
                const int previous = (group + 3) & 3;
                msg[previous] = _mm_sha256msg1_epu32(msg[previous], msg[group & 3]);
            }
        }
        state0 = _mm_add_epi32(state0, abefSave);
        state1 = _mm_add_epi32(state1, cdghSave);
    }

    tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);     // EFGH
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

bool shaExtensionsAvailable() {
    // The CPU is queried on the first call only; initialization of a local static is thread-safe.
    static const bool available = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // A result of 0 means the CPU does not offer this query, which counts as having no
        // extensions.
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
            return false;
        const bool ssse3 = ecx & (1u << 9);
        const bool sse41 = ecx & (1u << 19);
        if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
            return false;
        const bool sha = ebx & (1u << 29);
        // All three are needed because compressShaExtensions is compiled with instructions from
        // each of them.
        return ssse3 && sse41 && sha;
    }();
    return available;
}

#else

// Keeps the function callable on every platform, with the same result as the portable version.
void compressShaExtensions(std::uint32_t state[8], const unsigned char* blocks, std::size_t blockCount) {
    compressPortable(state, blocks, blockCount);
}

bool shaExtensionsAvailable() {
    return false;
}

#endif

}  // namespace quillborn::sha256
