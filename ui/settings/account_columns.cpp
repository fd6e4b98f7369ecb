/*
 * Works out the Settings tab's top row from three records, any of which may be absent. It keeps
 * nothing between calls, so equal input gives equal columns.
 */
#include "ui/settings/account_columns.h"

#include "ui/components/texts.h"

namespace quillborn::ui {

AccountColumns accountColumns(const std::optional<AuthStateDTO>& auth,
                              const std::optional<RegistrationStateDTO>& registration,
                              const std::optional<WebUrlsDTO>& links) {
    AccountColumns columns;
    // With neither a user name nor a subject the line stays hidden, even though a sign-in record
    // exists.
    if (auth && (auth->username || auth->sub)) {
        columns.showsNameLine = true;
        columns.nameLine = auth->username ? *auth->username : *auth->sub;
    }
    // A ready registration without an active client has no name to show, so the column stays
    // hidden.
    if (registration && registration->kind == RegistrationStateDTO::Kind::ready && registration->activeClient) {
        columns.showsComputer = true;
        columns.computerName = registration->activeClient->name;
    }
    const QString unavailable = T("Inte tillgänglig");
    columns.accountPageAvailable = links && links->accountUrl;
    columns.accountPageTip = columns.accountPageAvailable ? T("Öppna kontoinställningar i webbläsaren") : unavailable;
    columns.managementPageAvailable = links && links->backupManagementUrl;
    columns.managementPageTip =
        columns.managementPageAvailable ? T("Öppna datorbackup-inställningar i webbläsaren") : unavailable;
    return columns;
}

}  // namespace quillborn::ui
