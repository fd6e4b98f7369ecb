#pragma once

// The one handle the screens get from the program: the application's client
// as its parts (app/client_parts.h). The shell's composition makes it;
// every screen takes it as `required property ScreenContext context` and
// hands it to its feature's factory singleton, which gives each view model
// only the slices and commands it names in its constructor. Main thread only.

#include "app/client_parts.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class ScreenContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the program and handed to its screens.")

public:
    explicit ScreenContext(app::ClientParts parts, QObject* parent = nullptr);

    app::AccountState& account() const { return *parts_.account; }
    app::SelectionsState& selections() const { return *parts_.selections; }
    app::ActivityState& activity() const { return *parts_.activity; }
    app::StorageState& storage() const { return *parts_.storage; }
    app::HistoriesState& histories() const { return *parts_.histories; }
    app::PhotosState& photos() const { return *parts_.photos; }
    app::SettingsState& settings() const { return *parts_.settings; }
    app::ServiceState& service() const { return *parts_.service; }

    app::AccountCommands& accountCommands() const { return *parts_.accountCommands; }
    app::SelectionCommands& selectionCommands() const { return *parts_.selectionCommands; }
    app::RunCommands& runCommands() const { return *parts_.runCommands; }
    app::RestoreCommands& restoreCommands() const { return *parts_.restoreCommands; }
    app::SettingsCommands& settingsCommands() const { return *parts_.settingsCommands; }
    app::PhotosCommands& photosCommands() const { return *parts_.photosCommands; }

    app::LoginItemManager& loginItem() const { return *parts_.loginItem; }
    QThreadPool& workers() const { return *parts_.workers; }
    const log::Logger& logger() const { return *parts_.logger; }
    const QString& preferencesFile() const { return parts_.preferencesFile; }

private:
    app::ClientParts parts_;
};

}  // namespace quillborn::ui
