/*
 * Turns the client's state into what the guide draws, with no state of its own: the same arguments
 * give the same content. A step maps to its place in the bar and its cancel link, a registration
 * kind to a block with its texts, and a tick count with the Photos choice to the bottom row.
 */
#include "ui/onboarding/guide_presenters.h"

#include "ui/components/texts.h"

namespace quillborn::ui {

using Kind = app::AccountState::RegistrationKind;

int guideProgress(GuideStep step) {
    switch (step) {
    case GuideStep::RegisterComputer:
        return 0;
    case GuideStep::SelectFolders:
        return 1;
    case GuideStep::Configure:
        return 2;
    case GuideStep::Complete:
        return 3;
    case GuideStep::None:
        break;
    }
    return -1;
}

bool guideOffersCancel(GuideStep step) {
    return step != GuideStep::Complete && step != GuideStep::None;
}

// Ready and Error return at once; the other three kinds fall through to the start error, which
// decides between StartFailed and Waiting.
RegisterStepContent registerStepContent(Kind kind, const QString& errorMessage, const QString& startError) {
    switch (kind) {
    case Kind::Ready:
        return {.block = RegisterBlock::Finishing};
    case Kind::Error:
        // The service's outcome outranks an older failed start.
        return {.block = RegisterBlock::Failed,
                .title = T("Registrering misslyckades"),
                .message = errorMessage.isEmpty() ? T("Okänt fel.") : errorMessage};
    case Kind::Unknown:
    case Kind::Idle:
    case Kind::Loading:
        break;
    }
    if (!startError.isEmpty()) {
        return {.block = RegisterBlock::StartFailed,
                .title = T("Registreringen kunde inte startas"),
                .message = startError};
    }
    return {.block = RegisterBlock::Waiting};
}

bool startsRegistration(Kind kind) {
    return kind == Kind::Idle;
}

// Photos alone is enough to continue: 0 ticks with Photos on reads "0 objekt valda" with the
// button enabled.
FolderStepFooter folderStepFooter(int selectedCount, bool photosOn) {
    const bool hasChoice = selectedCount > 0 || photosOn;
    return {.countText = T("%n objekt valda", selectedCount),
            .hasChoice = hasChoice,
            .showsPhotos = photosOn,
            .continueEnabled = hasChoice};
}

}  // namespace quillborn::ui
