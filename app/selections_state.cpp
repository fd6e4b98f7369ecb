/*
 * Builds both selection lists from one role table, so active and inactive records read alike. The
 * other three values change through setters that hand assignAndNotify the field together with its
 * change signal. The setters are private, which leaves the friend class DaemonManager as the only
 * outside writer.
 */
#include "app/selections_state.h"

#include "app/state_slice.h"

namespace quillborn::app {

namespace {

SelectionsState::Status statusOf(SelectionState state) {
    switch (state) {
    case SelectionState::active:
        return SelectionsState::Status::Active;
    case SelectionState::paused:
        return SelectionsState::Status::Paused;
    case SelectionState::removedPendingRetention:
        return SelectionsState::Status::RemovedPendingRetention;
    }
    // Reached only by a value that matches no case above, which is then shown as active.
    return SelectionsState::Status::Active;
}

// A missing stateChangedAt is given out as an invalid QDateTime.
QList<RecordListModel<SelectionDTO>::Role> selectionRoles() {
    return {
        {"localPath", [](const SelectionDTO& s) { return QVariant(s.localPath); }},
        {"serverRootName", [](const SelectionDTO& s) { return QVariant(s.serverRootName); }},
        {"clientId", [](const SelectionDTO& s) { return QVariant(s.clientId); }},
        {"state", [](const SelectionDTO& s) { return QVariant::fromValue(statusOf(s.state)); }},
        {"stateChangedAt", [](const SelectionDTO& s) { return QVariant(s.stateChangedAt.value_or(QDateTime())); }},
    };
}

}  // namespace

SelectionsState::SelectionsState(QObject* parent)
    : QObject(parent), selections_(selectionRoles(), this), inactiveSelections_(selectionRoles(), this) {}

void SelectionsState::setSelectionsHaveBeenFetched(bool fetched) {
    assignAndNotify(this, selectionsHaveBeenFetched_, fetched, &SelectionsState::selectionsHaveBeenFetchedChanged);
}

void SelectionsState::setSelectionsNeedingReauthorization(QStringList sortedPaths) {
    assignAndNotify(this, needingReauthorization_, std::move(sortedPaths),
                    &SelectionsState::selectionsNeedingReauthorizationChanged);
}

// After nullopt, readers get an empty string from selectionError().
void SelectionsState::setSelectionError(std::optional<QString> text) {
    assignAndNotify(this, selectionError_, std::move(text), &SelectionsState::selectionErrorChanged);
}

}  // namespace quillborn::app
