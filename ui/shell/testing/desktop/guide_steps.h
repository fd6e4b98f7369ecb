#pragma once

// The first-run guide on a real display, as a new user walks it once the
// sign-in went through: the guide registers this computer; the folder step
// gets a tick on a sample folder in the home folder and Photos switched on
// (access allowed); the schedule step sets a daily schedule and the smallest
// upload cap, which the service reports; the last step starts the first
// backup. A screenshot of each step.

#include "ui/shell/testing/app_driver.h"

#include <QString>
#include <functional>

namespace quillborn::ui::testing {

// `serviceLog` reads what the service logged so far. Ends with the guide
// closed and the first backup asked for. Failures are the test's.
void walkTheGuide(AppDriver& driver, const QString& sampleName, const std::function<QString()>& serviceLog);

}  // namespace quillborn::ui::testing
