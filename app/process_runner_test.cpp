// The helper-program runner: absolute paths only, arguments never pass
// through a shell, and a program that outlives its limit is killed.

#include "app/process_runner.h"

#include <gtest/gtest.h>

namespace quillborn::app {
namespace {

using namespace std::chrono_literals;

TEST(ProcessRunnerTest, OnlyAbsoluteProgramsRunAndArgumentsStayLiteral) {
    SystemProcessRunner runner;
    EXPECT_EQ(runner.run(QStringLiteral("echo"), {QStringLiteral("x")}).exitStatus, -1);

    const ProcessResult echoed =
        runner.run(QStringLiteral("/bin/echo"), {QStringLiteral("a; touch /tmp/never"), QStringLiteral("$HOME")});
    EXPECT_EQ(echoed.exitStatus, 0);
    EXPECT_EQ(echoed.standardOutput, QByteArray("a; touch /tmp/never $HOME\n"));
    EXPECT_EQ(runner.run(QStringLiteral("/bin/false"), {}).exitStatus, 1);
}

TEST(ProcessRunnerTest, ProgramThatOutlivesItsLimitIsKilledAndCountsAsFailed) {
    // The limit is the only clock here: sleep would run for a minute.
    SystemProcessRunner runner(1ms);
    const ProcessResult result = runner.run(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    EXPECT_EQ(result.exitStatus, -1);
}

}  // namespace
}  // namespace quillborn::app
