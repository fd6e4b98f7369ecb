#pragma once

// The end-to-end walk's steps for the Overview and the Photos card: a backup
// of a small folder and what it leaves on the Overview, then a Photos pass
// over a small photo folder.

#include <QString>

namespace quillborn::ui::testing {

class AppDriver;

// Backs up `folder` through the service client (selection, start) and waits
// for the run to end done.
void backUpFolder(AppDriver& driver, const QString& folder);

// The Overview tab after a finished backup: the done title and a history row.
void checkOverviewAfterBackup(AppDriver& driver);

// Three small photos in `pictures` (the photo library's folder); the Photos
// card's switch turned on asks for access, the answer is yes, and the pass
// that follows fills the card with its counts.
void backUpPhotos(AppDriver& driver, const QString& pictures);

}  // namespace quillborn::ui::testing
