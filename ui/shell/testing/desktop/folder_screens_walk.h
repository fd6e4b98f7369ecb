#pragma once

// The Backup and Restore tabs' part of the walk on a real display: a sample
// folder in the home folder is ticked in the Backup tab's tree, confirmed and
// backed up, then restored from the Restore tab into a fresh folder whose
// files must match the sample's.

#include "ui/shell/testing/app_driver.h"

namespace quillborn::ui::testing {

// Runs from the signed-in main interface; failures are the test's.
void backUpAndRestoreASampleFolder(AppDriver& driver);

}  // namespace quillborn::ui::testing
