// OpenSSL's block function behind our own resumable state: where the CPU has
// no SHA extensions, its vector code (AVX2, SSSE3) hashes about twice as fast
// as the portable compression, and the upload waits on every chunk's hash.

// SHA256_Update on a SHA256_CTX is deprecated in OpenSSL 3 but is the only
// way in to the block function with a chaining value of our own.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "upload/sha256_compress.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace quillborn::sha256 {

void compressOpenSsl(std::uint32_t state[8], const unsigned char* blocks, std::size_t blockCount) {
    SHA256_CTX context;
    std::memset(&context, 0, sizeof context);
    std::copy(state, state + 8, context.h);
    context.md_len = SHA256_DIGEST_LENGTH;
    // Whole blocks with nothing buffered: every byte goes straight through the
    // block function and nothing is left in the context but the words.
    SHA256_Update(&context, blocks, blockCount * 64);
    std::copy(context.h, context.h + 8, state);
}

}  // namespace quillborn::sha256
