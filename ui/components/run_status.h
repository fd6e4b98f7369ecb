#pragma once

// The status area of a running transfer, as the Backup and Restore tabs both
// show it (RunStatusArea.qml): nothing, a busy line ("Indexerar filer…"), a
// progress panel (a bar, the counts, the rate), a result line, or a failure
// line with its detail. Each tab's presenter fills a RunStatus from its run
// state; the tab's view model hands it to QML through a RunStatusModel.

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

// A RunStatus for QML; set() tells the view only when something changed.
class RunStatusModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A tab's view model fills it.")
    Q_PROPERTY(quillborn::ui::RunStatusKinds::RunStatusKind kind READ kind NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(quillborn::ui::Theme::Tone tone READ tone NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(bool showsBar READ showsBar NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString countsText READ countsText NOTIFY changed)
    Q_PROPERTY(QString rateText READ rateText NOTIFY changed)

public:
    using QObject::QObject;

    const RunStatus& status() const { return status_; }
    void set(RunStatus status) {
        if (status != status_) {
            status_ = std::move(status);
            emit changed();
        }
    }

    RunStatusKind kind() const { return status_.kind; }
    QString text() const { return status_.text; }
    QString symbol() const { return status_.symbol; }
    Theme::Tone tone() const { return status_.tone; }
    QString detail() const { return status_.detail; }
    bool showsBar() const { return status_.showsBar; }
    double fraction() const { return status_.fraction; }
    QString countsText() const { return status_.countsText; }
    QString rateText() const { return status_.rateText; }

signals:
    void changed();

private:
    RunStatus status_;
};

}  // namespace quillborn::ui
