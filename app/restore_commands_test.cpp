// Restore controls, backup clients, the server file tree and sign-out,
// against a scripted service end on a real socket.

#include "app/testing/app_test_bed.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

namespace quillborn::app {
namespace {

using Kind = EngineCommand::Kind;

// The pause length has to reach the service unchanged, as durationSeconds, and appears again in
// the log line; resume and cancel carry no values.
TEST(RestoreCommandsTest, ControlsSendTheGivenValuesAndLogOnAnyAnswer) {
    AppTestBed bed;
    LogCapture logs;
    bed.finish(bed.manager().pauseRestore(1800));
    bed.finish(bed.manager().resumeRestore());
    bed.finish(bed.manager().cancelRestore());
    // Comparing the whole recorded list also fails on an extra command or a changed order, not
    // just on a missing one.
    EXPECT_EQ(bed.service.commands, (QList<EngineCommand>{command::PauseRestore{.durationSeconds = 1800},
                                                          command::ResumeRestore{}, command::CancelRestore{}}));
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Restore pause requested (1800s)")));
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Restore resume requested")));
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Restore cancelled via daemon")));
}

// Scripts three answers in turn for the same request. Only an answer of the BackupFileTree case
// yields items; a plain Ok and a failure both end as an empty list, so a caller cannot tell a
// failed fetch from an empty tree by the result.
TEST(RestoreCommandsTest, FileTreeIsTheServiceListOrEmpty) {
    AppTestBed bed;
    // The tree travels as a flat list: a.txt belongs to Docs only because its parentId is f1, the
    // id of Docs.
    const QList<ServerFileItemDTO> tree{
        {.id = QStringLiteral("f1"),
         .parentId = QStringLiteral("root"),
         .name = QStringLiteral("Docs"),
         .isFolder = true},
        {.id = QStringLiteral("x1"), .parentId = QStringLiteral("f1"), .name = QStringLiteral("a.txt"), .size = 5},
    };
    bed.service.answerFor(Kind::getBackupFileTree, response::BackupFileTree{.value = tree});
    EXPECT_EQ(bed.finish(bed.manager().fetchBackupFileTree(QStringLiteral("root"))), tree);
    EXPECT_EQ(bed.service.commands.last(),
              EngineCommand(command::GetBackupFileTree{.sourceFolderId = QStringLiteral("root")}));
    bed.service.answerFor(Kind::getBackupFileTree, response::Ok{});
    EXPECT_TRUE(bed.finish(bed.manager().fetchBackupFileTree(QStringLiteral("root"))).isEmpty());
    bed.service.answerFor(Kind::getBackupFileTree, EngineResponse::failure(QStringLiteral("gone")));
    EXPECT_TRUE(bed.finish(bed.manager().fetchBackupFileTree(QStringLiteral("root"))).isEmpty());
}

TEST(RestoreCommandsTest, BackupClientsAreReplacedByEachListAndKeptOnFailure) {
    AppTestBed bed;
    const QList<BackupClientDTO> clients{{.id = QStringLiteral("c1"), .name = QStringLiteral("Laptop")}};
    bed.service.answerFor(Kind::listBackupClients, response::BackupClients{.value = clients});
    bed.finish(bed.manager().listBackupClients());
    EXPECT_EQ(bed.manager().account().backupClients().items(), clients);
    // The list from the first answer must survive this failure, so going offline does not look
    // like having no backup clients.
    bed.service.answerFor(Kind::listBackupClients, EngineResponse::failure(QStringLiteral("offline")));
    bed.finish(bed.manager().listBackupClients());
    EXPECT_EQ(bed.manager().account().backupClients().items(), clients);
    // A successful answer with no clients is a real result and empties the list, unlike the
    // failure above.
    bed.service.answerFor(Kind::listBackupClients, response::BackupClients{.value = {}});
    bed.finish(bed.manager().listBackupClients());
    EXPECT_TRUE(bed.manager().account().backupClients().items().isEmpty());
}

TEST(RestoreCommandsTest, SignOutRereadsTheSignInStateOnlyAfterAnAnswer) {
    AppTestBed bed;
    bed.service.answerFor(Kind::signOut, EngineResponse::failure(QStringLiteral("keyring locked")));
    bed.finish(bed.manager().signOutViaDaemon());
    // A refused sign-out sends no getAuthState at all, so nothing is re-read.
    EXPECT_EQ(bed.service.count(Kind::getAuthState), 0);

    AuthStateDTO signedOut;
    signedOut.kind = AuthStateDTO::Kind::signedOut;
    bed.service.answerFor(Kind::signOut, response::Ok{});
    // Both answers are scripted before the call because signOutViaDaemon sends getAuthState itself
    // once the sign-out is answered.
    bed.service.answerFor(Kind::getAuthState, response::AuthState{.value = signedOut});
    bed.finish(bed.manager().signOutViaDaemon());
    // mid(1) skips the refused signOut from the first half, leaving the two commands of the second
    // call in their required order.
    EXPECT_EQ(bed.service.commandKinds().mid(1), (QList<Kind>{Kind::signOut, Kind::getAuthState}));
    EXPECT_EQ(bed.manager().account().authState(), signedOut);
}

}  // namespace
}  // namespace quillborn::app
