#pragma once

// The retention column of the schedule block: the switch "Radera automatiskt
// efter en period" and the day picker, from the retention the service keeps
// and the choices the account's policy allows. One rule decides what the
// switch says, the service's own (app/retention_rule.h): 0 removes deleted
// files at the next run, so it reads as on, as it does on the removal sheet.

#include <QList>
#include <QStringList>
#include <optional>

namespace quillborn::ui {

struct RetentionChoices {
    bool enabled = false;        // the switch reads on
    bool switchEnabled = false;  // the user may turn it
    bool showsDays = false;      // the day row is shown
    bool daysEnabled = false;    // the user may pick a day count
    // The picker's entries, in the policy's order; a stored day count the
    // policy does not offer is one more entry, at the end, so the picker
    // shows what is in force instead of a choice nobody made.
    QList<qint64> days;
    QStringList labels;
    int selected = -1;

    friend bool operator==(const RetentionChoices&, const RetentionChoices&) = default;
};

RetentionChoices retentionChoices(qint64 keepDeletedFilesDays, const QList<qint64>& options, bool userCanChange);

// What turning the switch assigns: on takes the longest option (the last;
// never, when there is none), off never. None when the switch already reads
// that way, so an unchanged retention is not written again.
std::optional<qint64> retentionForSwitch(bool on, qint64 keepDeletedFilesDays, const QList<qint64>& options);

// "1 dag", "2 veckor", "30 dagar", "60 dagar", else "%n dagar".
QString retentionDaysLabel(qint64 days);

}  // namespace quillborn::ui
