// The largest command the application sends, a restore of 1 000 000 chosen
// items with identifiers as the web service makes them, fits the frame the
// service reads, with room to spare.

#include "contract/engine_command.h"
#include "ipc/frame.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <cstdio>

namespace quillborn {
namespace {

constexpr int kChosenItems = 1'000'000;

TEST(CommandFrameSize, ARestoreOfAMillionChosenItemsFitsTheCommandFrame) {
    QStringList ids;
    ids.reserve(kChosenItems);
    QString id = QStringLiteral("8c1d3f7a-5b2e-4f60-9a4d-000000000000");
    for (int i = 0; i < kChosenItems; ++i) {
        for (int n = i, digit = int(id.size()) - 1; n > 0; n /= 10, --digit) {
            id[digit] = QChar(u'0' + n % 10);
        }
        ids.append(id);
    }
    command::StartRestore restore;
    restore.sourceClientId = QStringLiteral("5f0e7a3c-1b2d-4e8f-a9c6-0d4b3e2f1a7c");
    restore.sourceFolderId = QStringLiteral("9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b");
    restore.destinationRoot = QStringLiteral("/home/anna/Återställt från Quillborn");
    restore.selectedItemIds = ids;
    const QByteArray body = EngineCommand(restore).encodeJson();

    const qint64 frame = ipc::kFrameHeaderBytes + body.size();
    EXPECT_LT(frame, ipc::kMaxCommandFrameBytes * 2 / 3) << frame << " bytes leave too little room";
    std::printf("a restore of %d chosen items: %lld bytes\n", kChosenItems, qint64(frame));
}

}  // namespace
}  // namespace quillborn
