/*
 * Checks pid parsing, the systemctl command line and the termination report without touching a
 * real process. One ScriptedServiceProcess is both the runner and the host, so signals and sleeps
 * given to it change what its systemctl answer says next. Its time is scripted too, which lets the
 * reports be compared to the millisecond.
 */
#include "app/service_process_control.h"

#include "app/testing/scripted_process.h"

#include <gtest/gtest.h>

#include <csignal>

namespace quillborn::app {
namespace {

using namespace std::chrono_literals;

TEST(ServiceProcessControlTest, MainPidIsReadFromTheFirstLineOnly) {
    struct Case {
        QByteArray output;
        std::optional<pid_t> expected;
    };
    // A plus sign and surrounding blanks are accepted. Trailing letters and an overflowing number
    // give none, and a first line of x is not passed over in favour of the 42 below it.
    const Case cases[] = {
        {"4711\n", 4711},
        {"\t4711 \n", 4711},
        {"+42\n", 42},
        {"0\n", std::nullopt},
        {"12ab\n", std::nullopt},
        {"\n\n", std::nullopt},
        {"x\n42\n", std::nullopt},
        {"99999999999\n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServiceProcessControl::parseMainPid(c.output), c.expected) << c.output.toStdString();
    }
}

TEST(ServiceProcessControlTest, ShowRunsSystemctlByAbsolutePathForTheUserUnit) {
    ScriptedServiceProcess process;
    ServiceProcessControl control(process, process);
    EXPECT_EQ(control.daemonPid(), 4711);
    const QStringList expected{QStringLiteral("/usr/bin/systemctl"),
                               QStringLiteral("--user"),
                               QStringLiteral("show"),
                               QStringLiteral("-p"),
                               QStringLiteral("MainPID"),
                               QStringLiteral("--value"),
                               QStringLiteral("se.quillborn.QuillbornBackup.daemon.service")};
    EXPECT_EQ(process.runs().first(), expected);
    // The text still holds a good pid, but exit status 1 must win over it.
    process.setShowOutput("4711\n", 1);
    EXPECT_EQ(control.daemonPid(), std::nullopt);
}

TEST(ServiceProcessControlTest, TerminationReportsHowTheProcessEnded) {
    struct Case {
        const char* name;
        std::function<void(ScriptedServiceProcess&)> script;
        QList<int> expectedSignals;
        QString text;
    };
    // Polls come every 200 ms, so 400ms is the second and 600ms the third. The restart as 4712
    // counts as the exit of 4711, with no second signal. An empty script leaves SIGTERM ignored
    // while SIGKILL still works; an empty SIGKILL reaction takes that away too.
    const Case cases[] = {
        {"not running", [](ScriptedServiceProcess& p) { p.setShowOutput("0\n"); }, {}, QStringLiteral("already down")},
        {"exits on SIGTERM",
         [](ScriptedServiceProcess& p) { p.setReaction(SIGTERM, {.exitAfter = 400ms}); },
         {SIGTERM},
         QStringLiteral("pid 4711 exited 400ms after SIGTERM (launchctl status 0)")},
        {"restarted under a new pid",
         [](ScriptedServiceProcess& p) { p.restartAs(4712, 600ms); },
         {SIGTERM},
         QStringLiteral("pid 4711 exited 600ms after SIGTERM (launchctl status 0)")},
        {"ignores SIGTERM",
         [](ScriptedServiceProcess&) {},
         {SIGTERM, SIGKILL},
         QStringLiteral("pid 4711 ignored SIGTERM, exited 5200ms after SIGKILL (launchctl status 0/0)")},
        {"survives both",
         [](ScriptedServiceProcess& p) { p.setReaction(SIGKILL, {}); },
         {SIGTERM, SIGKILL},
         QStringLiteral("pid 4711 STILL RUNNING after SIGTERM+SIGKILL (launchctl status 0/0)")},
    };
    for (const Case& c : cases) {
        ScriptedServiceProcess process;
        c.script(process);
        ServiceProcessControl control(process, process);
        EXPECT_EQ(control.terminateDaemon(5s, 2s), c.text) << c.name;
        EXPECT_EQ(process.sentSignals(), c.expectedSignals) << c.name;
    }
}

}  // namespace
}  // namespace quillborn::app
