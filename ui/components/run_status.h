#pragma once

// The status area of a running transfer, as the Backup and Restore tabs both
// show it (RunStatusArea.qml): nothing, a busy line ("Indexerar filer…"), a
// progress panel (a bar, the counts, the rate), a result line, or a failure
// line with its detail. Each tab's presenter fills one from its run state.

#include "ui/components/theme.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

namespace quillborn::ui {

namespace RunStatusKinds {
Q_NAMESPACE
QML_NAMED_ELEMENT(RunStatusKind)

enum class RunStatusKind { None, Busy, Progress, Result, Failure };
Q_ENUM_NS(RunStatusKind)
}  // namespace RunStatusKinds

using RunStatusKinds::RunStatusKind;

struct RunStatus {
    RunStatusKind kind = RunStatusKind::None;
    // Busy: the activity; Result: the outcome; Failure: its title.
    QString text;
    QString symbol;
    Theme::Tone tone = Theme::Neutral;
    // Failure: what went wrong, shown as it came.
    QString detail;
    // Progress: the bar (when the total is known), the counts, the rate
    // (empty when none is shown).
    bool showsBar = false;
    double fraction = 0;
    QString countsText;
    QString rateText;

    friend bool operator==(const RunStatus&, const RunStatus&) = default;
};

}  // namespace quillborn::ui
