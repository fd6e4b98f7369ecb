#pragma once

// The status card's view model: hero_card.h's rules over the live run
// states, and the card's commands. A refused start shows the run-lock alert
// with the service's reason (runLockMessage) instead of being dropped.
// A change of the running figures alone (title, subtitle, bar) is told at a
// paced rate (paced_update.h); any other change of the card at once. It
// reads the runs and the selections; its buttons send run, restore and
// Photos commands.

#include "app/activity_state.h"
#include "app/commands.h"
#include "app/selections_state.h"
#include "ui/overview/hero_card.h"
#include "ui/overview/paced_update.h"

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>
#include <functional>

namespace quillborn::ui {

class StatusHeroViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Overview makes it from the application's state.")
    Q_PROPERTY(QString symbol READ symbol NOTIFY cardChanged)
    Q_PROPERTY(int tone READ tone NOTIFY cardChanged)
    Q_PROPERTY(QString title READ title NOTIFY cardChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY cardChanged)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY cardChanged)
    Q_PROPERTY(double progress READ progress NOTIFY cardChanged)
    Q_PROPERTY(quillborn::ui::StatusHeroViewModel::Action action READ action NOTIFY cardChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY cardChanged)
    Q_PROPERTY(QDateTime pausedUntil READ pausedUntil NOTIFY cardChanged)
    Q_PROPERTY(bool startEnabled READ startEnabled NOTIFY cardChanged)
    Q_PROPERTY(bool running READ running NOTIFY cardChanged)
    // Non-empty: the run-lock alert is up with this reason.
    Q_PROPERTY(QString runLockMessage READ runLockMessage NOTIFY runLockMessageChanged)
public:
    enum class Action { StartBackup, ControlRestore, ControlBackup, CancelPhotos };
    Q_ENUM(Action)

    StatusHeroViewModel(app::ActivityState& activity, app::SelectionsState& selections, app::RunCommands& runs,
                        app::RestoreCommands& restores, app::PhotosCommands& photos,
                        std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc, QObject* parent = nullptr);

    const HeroCard& card() const { return card_; }
    QString symbol() const { return card_.symbol; }
    int tone() const { return card_.tone; }
    QString title() const { return card_.title; }
    QString subtitle() const { return card_.subtitle; }
    bool hasProgress() const { return card_.progress.has_value(); }
    double progress() const { return card_.progress.value_or(0); }
    Action action() const { return static_cast<Action>(card_.action); }
    bool paused() const { return card_.paused; }
    QDateTime pausedUntil() const { return card_.pausedUntil; }
    bool startEnabled() const { return card_.startEnabled; }
    bool running() const { return card_.running; }
    QString runLockMessage() const { return runLockMessage_; }

    // The card's buttons; each sends one command and returns at once.
    Q_INVOKABLE void startBackup();
    // Pauses for 30 minutes, or resumes, whatever runs (restore first).
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dismissRunLockMessage();
    // Counts a pause's minutes again.
    Q_INVOKABLE void refresh();

    static constexpr qint64 kPauseSeconds = 1800;

signals:
    void cardChanged();
    void runLockMessageChanged();

private:
    void launch(QCoro::Task<void> task, const char* what);

    app::ActivityState& activity_;
    app::SelectionsState& selections_;
    app::RunCommands& runs_;
    app::RestoreCommands& restores_;
    app::PhotosCommands& photos_;
    std::function<QDateTime()> now_;
    HeroCard card_;
    PacedUpdate paced_;
    QString runLockMessage_;
};

}  // namespace quillborn::ui
