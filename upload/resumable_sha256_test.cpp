/*
 * Checks the resumable hash against OpenSSL's one-shot SHA256 and checks its engines against each
 * other. The parameterized tests run once for each engine and cover split input, saving and
 * restoring, and exports that must not depend on how the input was cut. The remaining tests pin
 * down the exported layout byte by byte, the refusal of damaged states and the wrapping byte
 * counter. Random data comes from generators with fixed seeds, so a failure repeats with the same
 * bytes and cuts.
 */
#include "upload/resumable_sha256.h"

#include "upload/sha256_compress.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <random>
#include <vector>

namespace quillborn {
namespace resumable_sha256_test {

using Engine = ResumableSHA256::Engine;

QByteArray opensslSha256(const QByteArray& data) {
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char*>(data.constData()), std::size_t(data.size()),
           reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QByteArray randomBytes(std::mt19937_64& rng, int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(rng());
    return bytes;
}

class ResumableSha256Engines : public ::testing::TestWithParam<Engine> {
protected:
    // Without the extensions Automatic would pick OpenSSL's function, which has a run of its own,
    // so the repeat is skipped.
    void SetUp() override {
        if (GetParam() == Engine::Automatic && !sha256::shaExtensionsAvailable())
            GTEST_SKIP() << "no SHA extensions on this CPU; the portable run covers it";
    }
};

TEST_P(ResumableSha256Engines, matchesOpenSslForAnySplitAndLength) {
    std::mt19937_64 rng(42);
    // The lengths lie around the places where padding changes: 55 bytes still fit one final block
    // and 56 do not, 119 and 120 do the same one block later, and 63 to 65 and 127 to 128 surround
    // block ends.
    const int lengths[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 1000, 4096, 100'003};
    for (int length : lengths) {
        const QByteArray data = randomBytes(rng, length);
        for (int split = 0; split < 6; ++split) {
            ResumableSHA256 hash(GetParam());
            int offset = 0;
            while (offset < length) {
                // A piece can be 0 bytes long, so empty updates in the middle of a stream are
                // covered as well.
                const int piece = std::min<int>(length - offset, int(rng() % 200));
                hash.update(data.mid(offset, piece));
                offset += piece;
            }
            ASSERT_EQ(hash.finalize(), opensslSha256(data)) << "length " << length;
        }
    }
}

TEST_P(ResumableSha256Engines, exportRestoreAtRandomPointsGivesSameDigest) {
    std::mt19937_64 rng(7);
    // The extra 17 bytes keep the data from ending on a block boundary.
    const QByteArray data = randomBytes(rng, 3 * 1024 * 1024 + 17);
    for (int round = 0; round < 20; ++round) {
        const int cut = int(rng() % std::uint64_t(data.size()));
        ResumableSHA256 first(GetParam());
        first.update(data.left(cut));
        const QByteArray state = first.exportState();
        // A cut at 100 leaves 36 bytes buffered, which gives a state of 78 bytes.
        ASSERT_EQ(state.size(), 42 + cut % 64);

        // Restore with either engine: the state format does not depend on it.
        for (Engine restoreEngine : {Engine::Portable, Engine::Automatic, Engine::OpenSsl}) {
            auto restored = ResumableSHA256::fromState(state, restoreEngine);
            ASSERT_TRUE(restored.has_value());
            EXPECT_EQ(*restored, first);
            // Only the bytes after the cut are fed in, as an upload resumed after a restart would
            // do.
            restored->update(data.mid(cut));
            EXPECT_EQ(restored->finalize(), opensslSha256(data)) << "cut " << cut;
        }
    }
}

TEST_P(ResumableSha256Engines, differentSplitsGiveIdenticalExports) {
    std::mt19937_64 rng(3);
    const QByteArray data = randomBytes(rng, 8 * 1024 * 1024 + 64);
    // The three hashes take the same 4096 bytes by different paths: single bytes that go through
    // the buffer, a buffer filled to 63 and then completed, and whole blocks straight from the
    // input.
    ResumableSHA256 byteWise(GetParam()), sixtyThreePlusOne(GetParam()), chunked(GetParam());
    for (int i = 0; i < 4096; ++i)
        byteWise.update(data.constData() + i, 1);
    sixtyThreePlusOne.update(data.left(63));
    sixtyThreePlusOne.update(data.mid(63, 1));
    sixtyThreePlusOne.update(data.mid(64, 4096 - 64));
    chunked.update(data.left(4096));
    EXPECT_EQ(byteWise.exportState(), chunked.exportState());
    EXPECT_EQ(sixtyThreePlusOne.exportState(), chunked.exportState());

    ResumableSHA256 whole(GetParam()), eightMiB(GetParam());
    whole.update(data);
    eightMiB.update(data.left(8 * 1024 * 1024));
    // This last piece is exactly one block, since the data is 64 bytes longer than 8 MiB.
    eightMiB.update(data.mid(8 * 1024 * 1024));
    EXPECT_EQ(whole.exportState(), eightMiB.exportState());
    EXPECT_EQ(whole.finalize(), opensslSha256(data));
}

// The instantiation has an empty prefix, so the names returned here are what tells the runs apart.
INSTANTIATE_TEST_SUITE_P(, ResumableSha256Engines,
                         ::testing::Values(Engine::Portable, Engine::Automatic, Engine::OpenSsl), [](const auto& info) {
                             switch (info.param) {
                             case Engine::Portable:
                                 return "Portable";
                             case Engine::OpenSsl:
                                 return "OpenSsl";
                             case Engine::Automatic:
                                 break;
                             }
                             // Automatic carries this name because SetUp skips it unless the
                             // extensions are really used.
                             return "ShaExtensions";
                         });

TEST(ResumableSha256, everyEngineAgreesWithThePortableOneOnEveryIntermediateState) {
    std::vector<Engine> engines{Engine::OpenSsl};
    // Automatic is added only when it differs from the OpenSSL engine already in the list.
    if (sha256::shaExtensionsAvailable())
        engines.push_back(Engine::Automatic);
    for (Engine engine : engines) {
        std::mt19937_64 rng(11);
        ResumableSHA256 portable(Engine::Portable), fast(engine);
        ASSERT_FALSE(portable.usesShaExtensions());
        for (int i = 0; i < 200; ++i) {
            const QByteArray piece = randomBytes(rng, int(rng() % 1000));
            portable.update(piece);
            fast.update(piece);
            // Comparing after each piece shows the first one at which two engines part, which a
            // final digest could not.
            ASSERT_EQ(portable.exportState(), fast.exportState()) << "engine " << int(engine) << ", piece " << i;
        }
    }
}

TEST(ResumableSha256, emptyInputExportsFreshState) {
    ResumableSHA256 hash;
    hash.update(QByteArray());
    EXPECT_EQ(hash.finalize().toHex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const QByteArray state = hash.exportState();
    ASSERT_EQ(state.size(), 42);
    // The first 33 bytes are the format version 1 and the eight initial words.
    EXPECT_EQ(state.left(33).toHex(), "016a09e667bb67ae853c6ef372a54ff53a510e527f9b05688c1f83d9ab5be0cd19");
    // The other nine are the 8-byte count and the buffered length, all zero.
    EXPECT_EQ(state.mid(33), QByteArray(9, '\0'));
}

TEST(ResumableSha256, exportLengthFollowsBufferedBytes) {
    struct Case {
        int bytes;
        int exportLength;
        int n;
    };
    // 100 bytes are one block and 36 more, so 42 + 36 = 78; 64 bytes leave nothing buffered, and
    // 63 leave everything buffered.
    for (Case c : {Case{100, 78, 36}, Case{64, 42, 0}, Case{63, 105, 63}}) {
        ResumableSHA256 hash;
        hash.update(QByteArray(c.bytes, 'x'));
        const QByteArray state = hash.exportState();
        EXPECT_EQ(state.size(), c.exportLength);
        EXPECT_EQ(quint8(state[41]), c.n);
        EXPECT_EQ(hash.byteCount(), std::uint64_t(c.bytes));
    }
}

TEST(ResumableSha256, finalizeLeavesValueUnchanged) {
    ResumableSHA256 hash;
    hash.update(QByteArray("abc"));
    const QByteArray before = hash.exportState();
    EXPECT_EQ(hash.finalize().toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hash.exportState(), before);
    EXPECT_EQ(hash.finalize(), hash.finalize());
}

TEST(ResumableSha256, malformedStatesAreRefused) {
    ResumableSHA256 hundred;
    hundred.update(QByteArray(100, 'a'));
    const QByteArray good = hundred.exportState();
    ASSERT_TRUE(ResumableSHA256::fromState(good).has_value());

    auto withByte = [](QByteArray s, int index, char value) {
        s[index] = value;
        return s;
    };
    QByteArray countWithoutBuffer = ResumableSHA256().exportState();
    // Index 40 is the lowest byte of the big-endian count. The size of 42 agrees with n = 0, so
    // only the comparison of count and n can refuse this state.
    countWithoutBuffer[40] = char(100);  // count 100 but n = 0

    // The size of 106 agrees with n = 64, but a full block must never be waiting in the buffer.
    QByteArray nIs64(42 + 64, '\0');
    nIs64[0] = 1;
    nIs64[40] = char(64);
    nIs64[41] = char(64);

    // Besides the two states built above, these are a header one byte short, format versions 0 and
    // 2, one byte too many, and no data.
    const QByteArray cases[] = {
        good.left(41),      withByte(good, 0, 0), withByte(good, 0, 2), nIs64, good + QByteArray(1, 'z'),
        countWithoutBuffer, QByteArray(),
    };
    for (const QByteArray& state : cases)
        EXPECT_FALSE(ResumableSHA256::fromState(state).has_value()) << state.toHex().constData();
}

TEST(ResumableSha256, byteCountWrapsModulo2To64) {
    // A restored state near the top of the counter keeps working: the count wraps.
    QByteArray state = ResumableSHA256().exportState();
    for (int i = 33; i < 41; ++i)
        state[i] = char(0xff);
    state[40] = char(0xc0);  // count = 2^64 - 64, n = 0
    auto hash = ResumableSHA256::fromState(state);
    ASSERT_TRUE(hash.has_value());
    // One whole block brings the count from 2^64 - 64 to 0, and five more bytes make it 5.
    hash->update(QByteArray(64 + 5, 'q'));
    EXPECT_EQ(hash->byteCount(), 5u);
}

}  // namespace resumable_sha256_test
}  // namespace quillborn
