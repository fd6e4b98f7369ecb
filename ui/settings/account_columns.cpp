#include "ui/settings/account_columns.h"

#include "ui/components/texts.h"

namespace quillborn::ui {

AccountColumns accountColumns(const AccountFacts& facts) {
    AccountColumns columns;
    columns.nameLine = facts.username.isEmpty() ? facts.subject : facts.username;
    columns.showsNameLine = !columns.nameLine.isEmpty();
    if (facts.registered && !facts.computerName.isEmpty()) {
        columns.showsComputer = true;
        columns.computerName = facts.computerName;
    }
    const QString unavailable = T("Inte tillgänglig");
    columns.accountPageAvailable = !facts.accountUrl.isEmpty();
    columns.accountPageTip = columns.accountPageAvailable ? T("Öppna kontoinställningar i webbläsaren") : unavailable;
    columns.managementPageAvailable = !facts.managementUrl.isEmpty();
    columns.managementPageTip =
        columns.managementPageAvailable ? T("Öppna datorbackup-inställningar i webbläsaren") : unavailable;
    return columns;
}

}  // namespace quillborn::ui
