#pragma once

// A folder tree for the guide's tests: ticks are set by the test, and a
// commit sends an addition for each tick not yet sent, then asks for the
// service's list, as the real tree does (without bookmarks).

#include "app/commands.h"
#include "ui/components/folder_picker.h"

#include <QStringList>

namespace quillborn::ui::testing {

class ScriptedFolderPicker : public FolderPicker {
    Q_OBJECT
public:
    explicit ScriptedFolderPicker(app::SelectionCommands& commands, QObject* parent = nullptr);

    int selectedCount() const override { return int(ticked_.size()); }
    QCoro::Task<void> commit() override;

    void tick(const QString& path);

    int commitsStarted = 0;
    int commitsFinished = 0;

private:
    app::SelectionCommands& commands_;
    QStringList ticked_;
    QStringList sent_;
};

}  // namespace quillborn::ui::testing
