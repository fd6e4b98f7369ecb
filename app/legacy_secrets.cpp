/*
 * Builds the secret-tool call that clears items matching both QtKeychain's schema and the
 * application's exact identifier, and returns its exit status.
 */
#include "app/legacy_secrets.h"

#include "contract/branding.h"

namespace quillborn::app::LegacySecrets {

QStringList clearArguments() {
    return {QStringLiteral("clear"), QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"),
            QStringLiteral("server"), Branding::bundleIdentifier()};
}

int wipe(ProcessRunner& runner) {
    return runner.run(kSecretTool, clearArguments()).exitStatus;
}

}  // namespace quillborn::app::LegacySecrets
