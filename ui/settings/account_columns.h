#pragma once

// The top row of the Settings tab: the account column (who is signed in, the
// account page, sign-out) and, while this computer is registered, the
// computer column (its name, the backup management page, unregistering and
// opening at login).

#include <QString>

namespace quillborn::ui {

// What the row is made from, as the account slice reads it: an empty text is
// one the service did not report.
struct AccountFacts {
    QString username;
    QString subject;
    bool registered = false;  // this computer's registration is ready
    QString computerName;     // the registered client's name
    QString accountUrl;
    QString managementUrl;
};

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

AccountColumns accountColumns(const AccountFacts& facts);

}  // namespace quillborn::ui
