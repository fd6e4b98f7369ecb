/*
 * Carries out the support block's actions and keeps the state its page shows. An archive run
 * passes through two methods: createArchive gathers the request and marks the run as started, then
 * runArchive builds on the worker pool and stores the outcome. creatingArchive_ spans both and
 * keeps runs from overlapping. The other actions go straight to the account or settings commands.
 */
#include "ui/settings/support_view_model.h"

#include "core/on_worker.h"
#include "core/shared_task.h"
#include "ui/settings/support_texts.h"

#include <QPointer>

namespace quillborn::ui {

// archiveAvailable_ asks options_, not the moved-from parameter, which works because options_ is
// declared before it. The answer is fixed here, in line with the CONSTANT property.
SupportViewModel::SupportViewModel(const app::AccountState& account, app::AccountCommands& accountCommands,
                                   app::SettingsCommands& settingsCommands, SupportOptions options, QObject* parent)
    : QObject(parent),
      account_(account),
      accountCommands_(accountCommands),
      settingsCommands_(settingsCommands),
      options_(std::move(options)),
      log_(log::kLibrarySubsystem, QStringLiteral("Settings")),
      archiveAvailable_(options_.passphrase && !options_.passphrase().isEmpty()) {
    // runArchive dereferences this pointer, so a pool must be set before the first run.
    Q_ASSERT(options_.workers);
    connect(&account_, &app::AccountState::otherAccountsFolderCountChanged, this,
            &SupportViewModel::showsClearOtherAccountsChanged);
}

QString SupportViewModel::archiveUnavailableText() const {
    return ui::archiveUnavailableText();
}

void SupportViewModel::openHelpCentre() {
    const QString language = options_.languageCode ? options_.languageCode() : QString();
    const bool opened = accountCommands_.openWebPortal(helpCentreAddress(
        language.isEmpty() ? QStringLiteral("en") : language, options_.helpCentreSwedish, options_.helpCentreEnglish));
    if (noteWebPageOpened(openFailureText_, opened)) {
        emit openFailureTextChanged();
    }
}

void SupportViewModel::createArchive() {
    // archiveAvailable_ also proves that options_.passphrase holds a function, so the call below
    // cannot hit an empty one.
    if (creatingArchive_ || !archiveAvailable_) {
        return;
    }
    app::SupportArchiveRequest request;
    const std::optional<AuthStateDTO>& auth = account_.authState();
    request.username = auth ? auth->username : std::nullopt;
    request.localTime = options_.now();
    request.passphrase = options_.passphrase();
    request.places = options_.places;
    request.tools = options_.tools;
    // Set before the coroutine starts, because runArchive is what resets it. Clearing the old
    // result in the same step lets one signal cover both.
    creatingArchive_ = true;
    archiveResult_.clear();
    emit archiveChanged();
    fireAndForget(runArchive(std::move(request)), log_, QStringLiteral("support archive"));
}

QCoro::Task<void> SupportViewModel::runArchive(app::SupportArchiveRequest request) {
    // The view model can be destroyed while the worker builds. The QPointer then turns null, and
    // the check after co_await returns before any member is touched.
    QPointer<SupportViewModel> self(this);
    QThreadPool& pool = *options_.workers;
    // The worker owns its copy of the request; the outcome is dropped when
    // the block went away meanwhile.
    auto build = [request](const std::atomic<bool>&) { return app::createSupportArchive(request); };
    const CancellationToken runsToTheEnd = CancellationToken::none();
    const app::SupportArchiveOutcome outcome = co_await onWorker(pool, build, runsToTheEnd);
    if (!self) {
        co_return;
    }
    archiveSucceeded_ = outcome.kind == app::SupportArchiveOutcome::Kind::saved;
    archiveResult_ = archiveOutcomeText(outcome);
    // All three fields are final before either signal goes out, so a handler of archiveFinished
    // reads the new outcome and may call createArchive again.
    creatingArchive_ = false;
    emit archiveChanged();
    emit archiveFinished();
}

void SupportViewModel::showGuideAgain() {
    settingsCommands_.setOnboardingFoldersConfirmed(false);
    settingsCommands_.setOnboardingConfigureSkipped(false);
    settingsCommands_.setOnboardingCompleteSeen(false);
    settingsCommands_.setOnboardingDismissedThisSession(false);
}

void SupportViewModel::clearOtherAccounts() {
    fireAndForget(accountCommands_.clearOtherAccountsLocalState(), log_,
                  QStringLiteral("clearing other accounts' data"));
}

}  // namespace quillborn::ui
