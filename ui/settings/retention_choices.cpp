/*
 * Derives the switch, the day list and the value to write from plain arguments, keeping no state
 * between calls.
 */
#include "ui/settings/retention_choices.h"

#include "app/retention_rule.h"
#include "ui/components/texts.h"

namespace quillborn::ui {

RetentionChoices retentionChoices(qint64 keepDeletedFilesDays, const QList<qint64>& options, bool userCanChange) {
    RetentionChoices choices;
    choices.enabled = app::removesDeletedFiles(keepDeletedFilesDays);
    choices.switchEnabled = userCanChange && !options.isEmpty();
    choices.showsDays = choices.enabled;
    choices.daysEnabled = userCanChange;
    // With the switch off, days and labels stay empty and selected stays -1.
    if (!choices.showsDays) {
        return choices;
    }
    choices.days = options;
    choices.selected = int(options.indexOf(keepDeletedFilesDays));
    // indexOf gives -1 for 7 in {1, 14, 30, 60}; 7 is then appended and selected becomes 5 - 1 =
    // 4.
    if (choices.selected < 0) {
        choices.days.append(keepDeletedFilesDays);
        choices.selected = int(choices.days.size()) - 1;
    }
    for (const qint64 days : choices.days) {
        choices.labels.append(retentionDaysLabel(days));
    }
    return choices;
}

std::optional<qint64> retentionForSwitch(bool on, qint64 keepDeletedFilesDays, const QList<qint64>& options) {
    // A stored 0 already reads as on, so turning on from 0 yields nothing.
    if (on == app::removesDeletedFiles(keepDeletedFilesDays)) {
        return std::nullopt;
    }
    if (!on || options.isEmpty()) {
        return app::kKeepDeletedFilesForever;
    }
    return options.last();
}

QString retentionDaysLabel(qint64 days) {
    switch (days) {
    case 1:
        return T("1 dag");
    case 14:
        return T("2 veckor");
    case 30:
        return T("30 dagar");
    case 60:
        return T("60 dagar");
    default:
        // The plural count is an int, so the qint64 is narrowed here.
        return T("%n dagar", int(days));
    }
}

}  // namespace quillborn::ui
