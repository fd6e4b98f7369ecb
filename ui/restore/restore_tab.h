#pragma once

// What the Restore tab shows, from the service's restore state, the chosen
// client and destination, and the tree's selection.

#include "app/run_states.h"
#include "ui/components/run_status.h"

#include <QDateTime>
#include <QString>

namespace quillborn::ui {

// What the tree area holds, the first that applies.
enum class RestoreTreeArea { Loading, Tree, NoFiles, ChooseClient };

struct RestoreTabState {
    bool hasClient = false;      // a backup client is chosen
    bool isLoadingTree = false;  // its file list is on its way
    bool treeIsEmpty = true;
    QString chosenDestination;  // empty until a folder is chosen
    int selectedCount = 0;
    bool backupActive = false;  // a file backup or a Photos pass runs
    app::RestoreRun run;        // phase None: no restore reported
};

struct RestoreActionRow {
    RestoreTreeArea treeArea = RestoreTreeArea::ChooseClient;
    // The selection group, shown while the tree has rows.
    bool showsSelection = false;
    bool hasSelection = false;
    QString selectedText;  // "57 objekt valda"
    // The folder restored into: the running (or last) restore's, else the
    // one chosen; its last component is shown. Empty: none.
    QString destinationPath;
    QString destinationName;
    // Fetching its list, creating folders, downloading or paused.
    bool isRunning = false;
    bool isPaused = false;
    QDateTime pausedUntil;
    bool startEnabled = false;

    friend bool operator==(const RestoreActionRow&, const RestoreActionRow&) = default;
};

RestoreActionRow restoreActionRow(const RestoreTabState& state);

// The status area: "Hämtar fillista…", "Skapar mappstruktur…", the progress
// panel, the outcome, or the failure.
RunStatus restoreRunStatus(const app::RestoreRun& run, double bytesPerSecond);

// A finished restore that could not give every file its local name.
bool showsTranslationWarning(const app::RestoreRun& run);

}  // namespace quillborn::ui
