/*
 * Keeps ticked paths and sent paths in two lists, so that repeated commits send each path once.
 */
#include "ui/onboarding/testing/scripted_folder_picker.h"

#include <QPointer>

namespace quillborn::ui::testing {

ScriptedFolderPicker::ScriptedFolderPicker(app::SelectionCommands& commands, QObject* parent)
    : FolderPicker(parent), commands_(commands) {}

void ScriptedFolderPicker::tick(const QString& path) {
    if (!ticked_.contains(path)) {
        ticked_.append(path);
        emit selectedCountChanged();
    }
}

QCoro::Task<void> ScriptedFolderPicker::commit() {
    QPointer<ScriptedFolderPicker> self(this);
    ++commitsStarted;
    // A copy, because tick() may add to the list while an addition is awaited.
    const QStringList toSend = ticked_;
    for (const QString& path : toSend) {
        if (!sent_.contains(path)) {
            // Marked before the wait, so an overlapping commit skips this path.
            sent_.append(path);
            co_await commands_.addSelection(path, std::nullopt);
        }
    }
    co_await commands_.refreshSelections();
    if (self) {
        ++commitsFinished;
    }
}

}  // namespace quillborn::ui::testing
