#pragma once

// The end-to-end walk's steps for the Overview and the Photos card: what a
// finished backup leaves on the Overview, then a Photos pass over a small
// photo folder.

#include <QString>

namespace quillborn::ui::testing {

class AppDriver;

// The Overview tab after a finished backup: the done title and a history row.
void checkOverviewAfterBackup(AppDriver& driver);

// Three small photos in `pictures` (the photo library's folder); the Photos
// card's switch turned on asks for access, the answer is yes, and the pass
// that follows fills the card with its counts.
void backUpPhotos(AppDriver& driver, const QString& pictures);

}  // namespace quillborn::ui::testing
