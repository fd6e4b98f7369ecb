#pragma once

// The top row of the Settings tab: the account column (who is signed in, the
// account page, sign-out) and, while this computer is registered, the
// computer column (its name, the backup management page, unregistering and
// opening at login).

#include "contract/response_records.h"

#include <QString>
#include <optional>

namespace quillborn::ui {

struct AccountColumns {
    QString nameLine;  // the user name, else the subject; empty: no line
    bool showsNameLine = false;
    bool showsComputer = false;
    QString computerName;
    bool accountPageAvailable = false;
    QString accountPageTip;
    bool managementPageAvailable = false;
    QString managementPageTip;

    friend bool operator==(const AccountColumns&, const AccountColumns&) = default;
};

AccountColumns accountColumns(const std::optional<AuthStateDTO>& auth,
                              const std::optional<RegistrationStateDTO>& registration,
                              const std::optional<WebUrlsDTO>& links);

}  // namespace quillborn::ui
