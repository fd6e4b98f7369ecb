#pragma once

// The banner over the local tree that lists the backed-up folders the
// service cannot reach (their disk or network share is gone) and offers, per
// folder, to grant access again with a folder chosen anew, to pause it, or
// to remove it for good (through the removal sheet); and for all of them to
// hide the banner until the service reports again.

#include "app/commands.h"
#include "app/selections_state.h"
#include "core/log.h"
#include "ui/selection/tick_bookmarks.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

namespace quillborn::ui {

class ReauthorizationViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the Backup tab's view model.")
    Q_PROPERTY(QStringList paths READ paths NOTIFY pathsChanged)
    Q_PROPERTY(QString headerText READ headerText NOTIFY pathsChanged)

public:
    // Bookmarks are made on `workers`.
    ReauthorizationViewModel(app::SelectionsState& selections, app::SelectionCommands& commands,
                             TickBookmarks::Maker makeBookmark, QThreadPool& workers, QObject* parent = nullptr);

    const QStringList& paths() const;
    // "2 backup-mappar kunde inte nås", whatever the number.
    QString headerText() const;

    // "Dölj tillfälligt".
    Q_INVOKABLE void hide();
    // "Pausa säkerhetskopiering av denna mapp".
    Q_INVOKABLE void pause(const QString& path);
    // "Lägg till igen" once the user chose a folder: that folder is added
    // (with a bookmark made on a worker), whichever row asked.
    Q_INVOKABLE void reauthorize(const QUrl& chosenFolder);
    // The server's name for a backed-up folder ("Ta bort permanent…" names
    // it); empty when the folder is not among the active selections.
    Q_INVOKABLE QString serverRootNameOf(const QString& path) const;
    // Where the folder chooser opens for a row.
    Q_INVOKABLE QString folderUrl(const QString& path) const { return QUrl::fromLocalFile(path).toString(); }

signals:
    void pathsChanged();
    // A chosen folder was handed to the service.
    void reauthorizationSent(const QString& path);

private:
    app::SelectionsState& selections_;
    app::SelectionCommands& commands_;
    TickBookmarks::Maker makeBookmark_;
    QThreadPool& workers_;
    log::Logger log_;
};

}  // namespace quillborn::ui
