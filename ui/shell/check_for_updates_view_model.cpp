/*
 * Mirrors an updater for the interface: its callbacks land in follow, which tracks whether a check
 * may start, and in showOutcome, which turns a finished check into a line of text. The updater is
 * held by reference and must outlive this object, whose destructor still calls it to remove both
 * observers.
 */
#include "ui/shell/check_for_updates_view_model.h"

#include "ui/components/texts.h"

#include <QPointer>

namespace quillborn::ui {

CheckForUpdatesViewModel::CheckForUpdatesViewModel(app::UpdateFramework& updater, QObject* parent)
    : QObject(parent), updater_(updater) {
    QPointer<CheckForUpdatesViewModel> self(this);
    updater_.setCanCheckObserver([self] {
        if (self) {
            self->follow();
        }
    });
    updater_.setCheckFinishedObserver([self](const app::UpdateCheckOutcome& outcome) {
        if (self) {
            self->showOutcome(outcome);
        }
    });
    // Takes over the value the updater has now, without waiting for a first callback.
    follow();
}

CheckForUpdatesViewModel::~CheckForUpdatesViewModel() {
    updater_.setCanCheckObserver(nullptr);
    updater_.setCheckFinishedObserver(nullptr);
}

void CheckForUpdatesViewModel::checkForUpdates() {
    if (canCheck_) {
        updater_.checkForUpdates();
    }
}

void CheckForUpdatesViewModel::showOutcome(const app::UpdateCheckOutcome& outcome) {
    using Kind = app::UpdateCheckOutcome::Kind;
    QString text;
    switch (outcome.kind) {
    case Kind::UpToDate:
        text = T("Du har den senaste versionen.");
        break;
    case Kind::Found:
        text = T("Version %1 finns att hämta.").arg(outcome.version);
        break;
    case Kind::Failed:
        text = T("Kunde inte söka efter uppdateringar. Försök igen senare.");
        break;
    }
    const bool failure = outcome.kind == Kind::Failed;
    // Two failed checks in a row emit resultChanged once. A Found outcome with another version
    // differs in its text and is announced again.
    if (text == resultText_ && failure == resultIsFailure_) {
        return;
    }
    resultText_ = text;
    resultIsFailure_ = failure;
    emit resultChanged();
}

void CheckForUpdatesViewModel::follow() {
    const bool canCheck = updater_.canCheckForUpdates();
    if (canCheck == canCheck_) {
        return;
    }
    canCheck_ = canCheck;
    emit canCheckForUpdatesChanged();
}

}  // namespace quillborn::ui
