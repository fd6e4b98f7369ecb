#pragma once

// The secrets an earlier layout of the application kept under its own name in
// the Secret Service, before the service took the account's credentials over.
// They are wiped once per installation.
//
// Only items whose service is exactly the application's identifier go: the
// service program's own items live under "<identifier>.daemon" and must stay.
// The items were written through QtKeychain, which files a secret's service
// under the attribute "server" in its own schema; secret-tool matches
// attributes exactly, never by prefix. Blocking: run it on a worker.

#include "app/process_runner.h"

#include <QString>
#include <QStringList>

namespace quillborn::app::LegacySecrets {

inline const QString kSecretTool = QStringLiteral("/usr/bin/secret-tool");

// The preference that marks the wipe as done.
inline const QString kCleanedUpKey = QStringLiteral("legacyKeychainCleanedUp");

QStringList clearArguments();

// 0 when the items are gone or there were none; otherwise the tool's exit
// status (-1: it did not run or ran out of time).
int wipe(ProcessRunner& runner);

}  // namespace quillborn::app::LegacySecrets
