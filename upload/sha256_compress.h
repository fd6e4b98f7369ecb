#pragma once

#include <cstddef>
#include <cstdint>

namespace quillborn::sha256 {

// The SHA-256 round constants K0..K63 (FIPS 180-4, 4.2.2).
extern const std::uint32_t kRoundConstants[64];

// The initial hash value H(0) (FIPS 180-4, 5.3.3).
extern const std::uint32_t kInitialHash[8];

// Compresses `blockCount` consecutive 64-byte blocks into `state`.
using CompressFunction = void (*)(std::uint32_t state[8], const unsigned char* blocks, std::size_t blockCount);

// Plain C++ compression: runs everywhere.
void compressPortable(std::uint32_t state[8], const unsigned char* blocks, std::size_t blockCount);

// Compression with the x86 SHA extensions. Only call when shaExtensionsAvailable().
void compressShaExtensions(std::uint32_t state[8], const unsigned char* blocks, std::size_t blockCount);

// Compression by OpenSSL's block function (its vector code where the CPU has it).
void compressOpenSsl(std::uint32_t state[8], const unsigned char* blocks, std::size_t blockCount);

// True when this CPU has the SHA extensions (and the SSSE3/SSE4.1 they need here).
bool shaExtensionsAvailable();

}  // namespace quillborn::sha256
