#pragma once

// The end-to-end walk's step for a service that dies under the running
// application: `kill -9` of the service, the Overview and the tray saying it
// cannot be reached with no backup offered, the service started again by the
// application (the session has no user service manager), the Overview back
// to its done state, and a backup started from the window accepted and done.

#include <QString>

namespace quillborn::ui::testing {

class AppDriver;

// `sampleName`: a folder of the home folder that is backed up; a file is
// added to it so that the last backup has something to do.
void surviveALostService(AppDriver& driver, const QString& sampleName);

}  // namespace quillborn::ui::testing
