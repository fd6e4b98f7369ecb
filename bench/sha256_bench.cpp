// ResumableSHA256 over 1 GiB held in memory, next to OpenSSL's SHA-256 of the
// same bytes (the floor), with the SHA-extensions path and the portable path.

#include "upload/resumable_sha256.h"
#include "upload/sha256_compress.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>

namespace {

// Must stay a whole multiple of kChunk: the hashing loops pass a full kChunk at every offset, so a
// remainder would make the last read run past the buffer. Here 2^30 / 2^23 gives 128 updates per
// pass.
constexpr std::size_t kTotal = std::size_t(1) << 30;
constexpr std::size_t kChunk = 8u * 1024 * 1024;  // the upload chunk size

// Fills the buffer on the first call and returns the same bytes afterwards. Callers fetch it
// before their timing loop, so generating 1 GiB isn't measured.
const QByteArray& data() {
    static const QByteArray bytes = [] {
        QByteArray b(qsizetype(kTotal), Qt::Uninitialized);
        // The seed must not be zero, because the xorshift steps below map zero to zero and would
        // fill the buffer with zeros.
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        auto* words = reinterpret_cast<std::uint64_t*>(b.data());
        for (std::size_t i = 0; i < kTotal / 8; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            words[i] = x;
        }
        return b;
    }();
    return bytes;
}

void BM_OpenSSL(benchmark::State& state) {
    const QByteArray& bytes = data();
    unsigned char digest[32];
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (std::size_t off = 0; off < kTotal; off += kChunk)
            EVP_DigestUpdate(ctx, bytes.constData() + off, kChunk);
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, digest, &length);
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTotal));
}

// Shared body of the ResumableSHA256 benchmarks; only the engine differs. Each pass starts a new
// hash and also pays for 128 state exports, which BM_OpenSSL has no counterpart for.
void runResumable(benchmark::State& state, quillborn::ResumableSHA256::Engine engine) {
    const QByteArray& bytes = data();
    for (auto _ : state) {
        quillborn::ResumableSHA256 hash(engine);
        for (std::size_t off = 0; off < kTotal; off += kChunk) {
            hash.update(bytes.constData() + off, kChunk);
            benchmark::DoNotOptimize(hash.exportState());  // as the chunk loop does per chunk
        }
        benchmark::DoNotOptimize(hash.finalize());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTotal));
}

void BM_ResumableShaExtensions(benchmark::State& state) {
    // Automatic doesn't name the extensions path, so without this check a CPU lacking it would
    // still be timed under this name. SkipWithError doesn't leave the function, hence the return.
    if (!quillborn::sha256::shaExtensionsAvailable()) {
        state.SkipWithError("no SHA extensions on this CPU");
        return;
    }
    runResumable(state, quillborn::ResumableSHA256::Engine::Automatic);
}

void BM_ResumablePortable(benchmark::State& state) {
    runResumable(state, quillborn::ResumableSHA256::Engine::Portable);
}

void BM_ResumableOpenSslBlocks(benchmark::State& state) {
    runResumable(state, quillborn::ResumableSHA256::Engine::OpenSsl);
}

BENCHMARK(BM_OpenSSL)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ResumableShaExtensions)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ResumablePortable)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ResumableOpenSslBlocks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
