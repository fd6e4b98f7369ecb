#pragma once

// The application's client as the screens see it: the state slices they
// read, the command interfaces they use, the program's worker pool and log.
// DaemonManager::parts() hands them out; a test may put fakes in place of
// the commands. Every pointer is set.

#include "app/account_state.h"
#include "app/activity_state.h"
#include "app/commands.h"
#include "app/histories_state.h"
#include "app/photos_state.h"
#include "app/selections_state.h"
#include "app/service_state.h"
#include "app/settings_state.h"
#include "app/storage_state.h"
#include "core/log.h"

#include <QString>
#include <QThreadPool>

namespace quillborn::app {

class LoginItemManager;

struct ClientParts {
    AccountState* account = nullptr;
    SelectionsState* selections = nullptr;
    ActivityState* activity = nullptr;
    StorageState* storage = nullptr;
    HistoriesState* histories = nullptr;
    PhotosState* photos = nullptr;
    SettingsState* settings = nullptr;
    ServiceState* service = nullptr;

    AccountCommands* accountCommands = nullptr;
    SelectionCommands* selectionCommands = nullptr;
    RunCommands* runCommands = nullptr;
    RestoreCommands* restoreCommands = nullptr;
    SettingsCommands* settingsCommands = nullptr;
    PhotosCommands* photosCommands = nullptr;

    LoginItemManager* loginItem = nullptr;
    QThreadPool* workers = nullptr;
    const log::Logger* logger = nullptr;
    // The file the application's settings are kept in (the support archive
    // takes a copy).
    QString preferencesFile;
};

}  // namespace quillborn::app
