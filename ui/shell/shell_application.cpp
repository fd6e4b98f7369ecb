/*
 * Joins the service client, view models, window, tray and updater into one program and steers its
 * launch. The constructor does the wiring; launch() then either passes its request to the running
 * instance and returns an exit status, or shows the tray and leaves the rest to finishLaunching()
 * on the event loop. Later launches arrive in handleRequest(). Requests to open the window from
 * the delegate come back as signals, while tray commands act directly on the window or the daemon.
 */
#include "ui/shell/shell_application.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

namespace quillborn::ui {

// Members initialise in the header's declaration order, not this list's, so options_ and seams_
// must stay declared first: the later initialisers read them after the parameters have been moved
// from.
ShellApplication::ShellApplication(ShellOptions options, ShellSeams seams, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      seams_(std::move(seams)),
      daemon_(std::make_unique<app::DaemonManager>(seams_.manager)),
      delegate_(new AppDelegate(this)),
      appViewModel_(new AppViewModel(*daemon_, this)),
      trayViewModel_(new TrayStatusViewModel(
          daemon_->activity(), daemon_->account(), [clock = seams_.manager.clock] { return clock->now(); }, this)),
      checkForUpdates_(nullptr),
      instance_(new SingleInstance(options_.singleInstanceSocket, this)),
      returnKeys_(new ReturnKeyPresses(this)),
      engine_(std::make_unique<QQmlEngine>()),
      log_(log::kLibrarySubsystem, QStringLiteral("Launch")) {
    // Without an updater checkForUpdates_ stays null and the window gets no such property, so
    // checkForUpdates() may be called only when one was supplied.
    if (seams_.updater) {
        updateGate_ = std::make_unique<app::UpdateRelaunchGate>(daemon_.get(), seams_.feedUrl);
        seams_.updater->setDelegate(updateGate_.get());
        checkForUpdates_ = new CheckForUpdatesViewModel(*seams_.updater, this);
    }
    returnKeys_->install();
    QPointer<ShellApplication> self(this);
    QVariantMap windowProperties{{QStringLiteral("appViewModel"), QVariant::fromValue(appViewModel_)}};
    if (checkForUpdates_) {
        windowProperties.insert(QStringLiteral("checkForUpdates"), QVariant::fromValue(checkForUpdates_));
    }
    mainWindow_ = std::make_unique<MainWindow>(*engine_, windowProperties, *delegate_, [self] {
        // The window's own start of the bootstrap: a no-op when the
        // launch started it already.
        if (self) {
            fireAndForget(self->appViewModel_->bootstrapIfNeeded(), self->log_, QStringLiteral("bootstrap"));
        }
    });

    TrayCommands commands;
    commands.startBackup = [self] {
        if (self) {
            // The coroutine takes the pointer as a parameter because parameters are copied into
            // its frame. A capture would live in the temporary lambda and dangle once
            // startBackup() suspends.
            fireAndForget(
                [](QPointer<ShellApplication> self) -> QCoro::Task<void> {
                    if (self) {
                        co_await self->daemon_->startBackup();
                    }
                }(self),
                self->log_, QStringLiteral("startBackup"));
        }
    };
    commands.cancelBackup = [self] {
        if (self) {
            fireAndForget(self->daemon_->cancelBackup(), self->log_, QStringLiteral("cancelBackup"));
        }
    };
    commands.openWebPortal = [self](const QString& url) {
        if (self) {
            self->daemon_->openWebPortal(url);
        }
    };
    commands.openWindow = [self] {
        if (self) {
            self->mainWindow_->open();
        }
    };
    commands.quit = seams_.quit ? seams_.quit : [] { QCoreApplication::quit(); };
    // The window's Ctrl+Q (Qt.quit()) quits as the tray's "Avsluta" does.
    connect(engine_.get(), &QQmlEngine::quit, this, [quit = commands.quit] { quit(); });
    // This moves the commands away, so the quit connection has to copy its function before this
    // point.
    tray_ = std::make_unique<TrayIcon>(*trayViewModel_, std::move(commands));

    // Only a positive count opens the window: a change from 0 to 1 does, the change back to 0 does
    // nothing.
    connect(delegate_, &AppDelegate::windowOpenRequestsChanged, this, [this](int requests) {
        if (requests > 0) {
            mainWindow_->open();
        }
    });
    connect(delegate_, &AppDelegate::closeLaunchWindowsRequested, this, [this] { mainWindow_->closeLaunchWindows(); });
    connect(instance_, &SingleInstance::requestReceived, this, &ShellApplication::handleRequest);
}

ShellApplication::~ShellApplication() {
    // The window's QML reads the models: it goes first.
    mainWindow_.reset();
    tray_.reset();
    // The updater outlives the shell and holds a raw pointer to updateGate_, which is destroyed
    // after this body, so it must be detached here.
    if (seams_.updater) {
        seams_.updater->setDelegate(nullptr);
    }
}

std::optional<int> ShellApplication::launch() {
    if (instance_->claim() == SingleInstance::Role::Secondary) {
        const bool loginItem = options_.loginItemArgument || options_.autostartSimulated;
        // A login-item launch of a program that already runs has nothing to show.
        const bool handed = instance_->handOff(loginItem ? SingleInstance::kLoginItem : SingleInstance::kReopen);
        if (!handed) {
            log_.error(QStringLiteral("The running instance did not take the launch request"));
        }
        return handed ? 0 : 1;
    }
    tray_->show();
    // As the platform reports "launching finished": from the event loop.
    QTimer::singleShot(0, this, &ShellApplication::finishLaunching);
    return std::nullopt;
}

void ShellApplication::finishLaunching() {
    delegate_->didFinishLaunching(options_.loginItemArgument, options_.autostartSimulated,
                                  int(QGuiApplication::topLevelWindows().size()));
    fireAndForget(appViewModel_->bootstrapIfNeeded(), log_, QStringLiteral("bootstrap"));
}

void ShellApplication::handleRequest(const QByteArray& request) {
    if (request == SingleInstance::kReopen) {
        // Visibility is read before the delegate runs, since its reaction may itself open the
        // window and change the answer.
        const bool visible = MainWindow::hasVisibleWindows();
        delegate_->shouldHandleReopen(visible);
        if (visible) {
            mainWindow_->open();
        }
    }
}

}  // namespace quillborn::ui
