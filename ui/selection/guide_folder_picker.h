#pragma once

// The local tree as the first-run guide's folder step hosts it: a tree and a
// staging of its own, not shared with the Backup tab, filled with the
// service's selection when it is made and following the service's folders
// while it lives (ticks not yet sent stay). The guide counts the ticks and
// commits them through FolderPicker.

#include "app/commands.h"
#include "app/selections_state.h"
#include "ui/components/folder_picker.h"
#include "ui/selection/file_tree_model.h"
#include "ui/selection/hidden_entries_filter.h"
#include "ui/selection/local_tree_options.h"
#include "ui/selection/selection_staging.h"

#include <QtQml/qqmlregistration.h>

namespace quillborn::ui {

class GuideFolderPicker : public FolderPicker {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("SelectionScreens makes the guide's tree.")
    Q_PROPERTY(quillborn::ui::HiddenEntriesFilter* tree READ tree CONSTANT)
    // This object as the interface the host reads: the QML tools of this
    // module do not see that it derives from the components' FolderPicker.
    Q_PROPERTY(quillborn::ui::FolderPicker* asFolderPicker READ asFolderPicker CONSTANT)
public:
    GuideFolderPicker(app::SelectionsState& selections, app::SelectionCommands& commands, LocalTreeOptions treeOptions,
                      QObject* parent = nullptr);

    HiddenEntriesFilter* tree() { return &filter_; }
    FolderPicker* asFolderPicker() { return this; }
    FileTreeModel& treeModel() { return tree_; }
    SelectionStaging& staging() { return staging_; }

    int selectedCount() const override { return int(staging_.selectedPaths().size()); }
    // Returns once the service's list is back; the staging ignores a second
    // commit while one runs.
    QCoro::Task<void> commit() override;

private:
    SelectionStaging staging_;
    FileTreeModel tree_;
    HiddenEntriesFilter filter_;
    int selectedCount_ = 0;
};

}  // namespace quillborn::ui
