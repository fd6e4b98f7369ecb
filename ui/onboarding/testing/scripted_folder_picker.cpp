#include "ui/onboarding/testing/scripted_folder_picker.h"

#include <QPointer>

namespace quillborn::ui::testing {

ScriptedFolderPicker::ScriptedFolderPicker(app::DaemonManager& manager, QObject* parent)
    : FolderPicker(parent), manager_(manager) {}

void ScriptedFolderPicker::tick(const QString& path) {
    if (!ticked_.contains(path)) {
        ticked_.append(path);
        emit selectedCountChanged();
    }
}

QCoro::Task<void> ScriptedFolderPicker::commit() {
    QPointer<ScriptedFolderPicker> self(this);
    ++commitsStarted;
    const QStringList toSend = ticked_;
    for (const QString& path : toSend) {
        if (!sent_.contains(path)) {
            sent_.append(path);
            co_await manager_.addSelection(path, std::nullopt);
        }
    }
    co_await manager_.refreshSelections();
    if (self) {
        ++commitsFinished;
    }
}

}  // namespace quillborn::ui::testing
