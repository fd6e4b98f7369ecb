#pragma once

// The end-to-end walk's steps for the Overview and the Photos card: what a
// finished backup leaves on the Overview, and what a finished Photos pass
// over a small photo folder leaves on the Photos card.

#include <QString>

namespace quillborn::ui::testing {

class AppDriver;

// Three small photos in `pictures` (the photo library's folder). Failures
// are the test's.
void makePhotoFolder(const QString& pictures);

// Waits for the Photos pass over those three photos to end.
void waitForPhotosPass(AppDriver& driver);

// The Overview tab after a finished backup: the done title and a history row.
void checkOverviewAfterBackup(AppDriver& driver);

// The Photos card, as the Backup tab shows it, after the pass: on, with its
// counts.
void checkPhotosCard(AppDriver& driver);

}  // namespace quillborn::ui::testing
