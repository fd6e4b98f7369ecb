/*
 * Checks the frame encoder and FrameReader against exact bytes, round trips and the length limits.
 * The round trips encode several frames into one stream, feed it to a reader in pieces and drain
 * next() after each piece, so frame borders fall anywhere within a piece. The rejection tests use
 * hand-written headers, since the encoder refuses or cannot form most of them.
 */
#include "ipc/frame.h"

#include <gtest/gtest.h>

namespace quillborn::ipc {
namespace {

TEST(FrameTest, EncodesLengthKindAndCallIdBigEndian) {
    const QByteArray bytes = encodeFrame({FrameKind::reply, 0x0102030405060708ULL, "ab"});
    // The length 0x0b is 11: 1 byte of kind, 8 of call id and 2 of body. The length field does not
    // count itself.
    const QByteArray expected = QByteArray::fromHex(
                                    "0000000b"
                                    "02"
                                    "0102030405060708")
                                + "ab";
    EXPECT_EQ(bytes, expected);
}

TEST(FrameTest, ReaderCutsFramesFromPiecesOfAnyLength) {
    QByteArray stream;
    stream += encodeFrame({FrameKind::execute, 1, "{\"ping\":{}}"});
    stream += encodeFrame({FrameKind::subscribe, 2, {}});
    stream += encodeFrame({FrameKind::event, 0, QByteArray(70000, 'x')});
    FrameReader reader;
    std::vector<Frame> frames;
    // Seven bytes are less than a 13-byte header, so headers arrive split too. The first frame has
    // 24 bytes and is completed by the fourth piece, whose last 4 bytes are already the next
    // frame's length.
    for (qsizetype at = 0; at < stream.size(); at += 7) {
        reader.append(stream.mid(at, 7));
        while (auto frame = reader.next()) {
            frames.push_back(*frame);
        }
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].kind, FrameKind::execute);
    EXPECT_EQ(frames[0].callId, 1u);
    EXPECT_EQ(frames[0].body, "{\"ping\":{}}");
    EXPECT_EQ(frames[1].kind, FrameKind::subscribe);
    EXPECT_TRUE(frames[1].body.isEmpty());
    EXPECT_EQ(frames[2].body.size(), 70000);
    EXPECT_EQ(reader.bufferedBytes(), 0);
}

// Large bodies are read into room made for them and handed over as that
// buffer; what came before and after them in the same pieces must survive.
TEST(FrameTest, ReaderCutsLargeFramesAndTheirNeighboursFromPiecesOfAnyLength) {
    QByteArray large(3 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) {
        // The pattern repeats every 23 bytes, and 1000, 65536 and 1048579 are not multiples of 23,
        // so a lost or repeated piece of those sizes would shift it and show in the comparison.
        large[i] = char('a' + i % 23);
    }
    // Calls 3 and 4 have lengths of 1048576 and 1048575, on either side of the point where the
    // reader stops copying the body out and hands over its buffer.
    const std::vector<Frame> sent{
        {FrameKind::reply, 1, "{\"small\":1}"},
        {FrameKind::reply, 2, large},
        {FrameKind::event, 0, "{\"after\":2}"},
        {FrameKind::reply, 3, large.left(1024 * 1024 - kFrameHeaderBytes)},  // exactly the large size
        {FrameKind::reply, 4, large.left(1024 * 1024 - kFrameHeaderBytes - 1)},
        {FrameKind::reply, 5, large},
    };
    QByteArray stream;
    for (const Frame& frame : sent) {
        stream += encodeFrame(frame);
    }
    // The last size delivers the whole stream at once, so the large frames are already complete
    // when next() sees them and no room is reserved.
    for (const qsizetype piece : {qsizetype(1000), qsizetype(65536), qsizetype(1024 * 1024 + 3), stream.size()}) {
        FrameReader reader;
        std::vector<Frame> frames;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            reader.append(stream.mid(at, piece));
            while (auto frame = reader.next()) {
                frames.push_back(*frame);
            }
        }
        ASSERT_EQ(frames.size(), sent.size()) << piece;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(frames[i].kind, sent[i].kind) << piece << " " << i;
            EXPECT_EQ(frames[i].callId, sent[i].callId) << piece << " " << i;
            EXPECT_EQ(frames[i].body, sent[i].body) << piece << " " << i;
        }
        EXPECT_EQ(reader.bufferedBytes(), 0) << piece;
    }
}

TEST(FrameTest, ReaderRejectsLengthsOutsideTheLimitsAndUnknownKinds) {
    // The first two cases hold only a length field: a bad length is rejected before the rest of
    // the header arrives. Kinds 0 and 7 lie just outside the known range of 1 to 6.
    const QByteArray cases[] = {
        QByteArray::fromHex("00000008"),  // shorter than kind + call id
        QByteArray::fromHex("10000001"),  // 256 MiB + 1
        QByteArray::fromHex("00000009"
                            "07"
                            "0000000000000001"),  // kind 7
        QByteArray::fromHex("00000009"
                            "00"
                            "0000000000000001"),  // kind 0
    };
    for (const QByteArray& bytes : cases) {
        // A new reader for each case, because a rejected header stays in the buffer and would be
        // rejected again.
        FrameReader reader;
        reader.append(bytes);
        EXPECT_THROW(reader.next(), FrameError) << bytes.toHex().constData();
    }
}

// 0x10000000 is 268435456, equal to kMaxFrameBytes; only a greater length is refused.
TEST(FrameTest, ReaderAcceptsAFrameOfExactlyTheCapWithoutBufferingIt) {
    FrameReader reader;
    reader.append(
        QByteArray::fromHex("10000000"
                            "06"
                            "0000000000000000"));
    EXPECT_FALSE(reader.next().has_value());  // waits for the body; does not reject
}

TEST(FrameTest, EncodingRefusesABodyOverTheCap) {
    // Left unwritten: the pages of a body this size are never touched, so the
    // test costs no time filling 256 MiB.
    const QByteArray body(kMaxFrameBytes - kFrameHeaderBytes + 1, Qt::Uninitialized);
    // The length comes to the cap plus 1. The header is encoded first and throws, so the body is
    // never copied.
    EXPECT_THROW(encodeFrame({FrameKind::reply, 1, body}), FrameError);
}

}  // namespace
}  // namespace quillborn::ipc
