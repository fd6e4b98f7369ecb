/*
 * Advises a buffer before it is filled and again from an odd address afterwards, then checks that
 * its bytes and size are as written.
 */
#include "core/huge_pages.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace quillborn {
namespace huge_pages_test {

// Advice never changes what a buffer holds, whatever its size or alignment.
TEST(HugePagesTest, AdvisedBuffersKeepTheirBytes) {
    // The first two sizes stay below kHugePagesFrom; the last exceeds it.
    for (const qsizetype size : {qsizetype(0), qsizetype(4096), qsizetype(kHugePagesFrom) + 12345}) {
        QByteArray buffer;
        buffer.reserve(size);
        adviseHugePages(buffer.constData(), std::size_t(buffer.capacity()));
        for (qsizetype at = 0; at < size; at += 4096) {
            buffer.append(char('a' + at / 4096 % 26));
        }
        for (qsizetype at = 0; at < buffer.size(); ++at) {
            ASSERT_EQ(buffer[at], char('a' + at % 26)) << size;
        }
        adviseHugePages(buffer.constData() + 1, std::size_t(buffer.capacity()) - 1);
        // One byte was appended per started 4096: 0, 1 and 8196 bytes.
        EXPECT_EQ(buffer.size(), (size + 4095) / 4096) << size;
    }
    adviseHugePages(nullptr, kHugePagesFrom);
}

}  // namespace huge_pages_test
}  // namespace quillborn
