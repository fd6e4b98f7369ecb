#pragma once

// Tests that kill a process mid-run (SIGKILL) run a copy of their own test
// program as the process to kill. The parent hands the child what it needs
// (addresses, folders, tokens) as a JSON object in an environment variable and
// runs only the child's tests; the child test reads it back, skips itself when
// it is absent (an ordinary run of the suite), and kills itself at the moment
// under test.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QString>
#include <optional>

namespace quillborn::testing {

// In the child: the brief the parent put in `variable`, or nothing when this
// process is not a child.
std::optional<QJsonObject> childBrief(const char* variable);

// In the parent: runs this test program again with `brief` in `variable` and
// only the tests `gtestFilter` names, waits for it (no longer than the hang
// watchdog), and succeeds only when it died of SIGKILL; a failure carries the
// child's output.
::testing::AssertionResult runChildUntilKilled(const char* variable, const QJsonObject& brief,
                                               const QString& gtestFilter);

}  // namespace quillborn::testing
