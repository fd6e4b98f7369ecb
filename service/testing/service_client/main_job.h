#pragma once

// The product's main job, driven through a running service as the desktop
// application would drive it: sign in (following the authorize page the
// service hands out, as a browser would), register this computer, add a
// folder, back it up with live progress, show what the server holds and
// check it against the local files' SHA-256, then restore the folder into a
// fresh folder and compare every file's bytes and modification time.

#include "service/testing/service_client/service_link.h"
#include "service/testing/service_client/web_client.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <chrono>

namespace quillborn::tool {

struct MainJobOptions {
    QString folder;       // the folder to back up (made clean and absolute)
    QString restoreInto;  // a folder that does not exist yet
    QUrl emulatorUrl;     // for the server check
    std::chrono::seconds stepTimeout{600};
};

// Exit status of the job: 0 when every check passed, 1 otherwise, and
// kServiceSideMissing when the service answered that its backup or restore
// side is not built in.
inline constexpr int kServiceSideMissing = 77;

QCoro::Task<int> runMainJob(ServiceLink& link, WebClient& web, MainJobOptions options);

}  // namespace quillborn::tool
