/*
 * Reads the argument list in one pass; the first argument it cannot use stops it with an error
 * text, and options read before that stay set.
 */
#include "daemon_options.h"

#include <QFileInfo>

namespace quillborn {

DaemonOptions DaemonOptions::parse(const QStringList& arguments) {
    DaemonOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A trailing --allow-peer with no path after it falls through to the unknown-argument
        // branch.
        if (argument == QLatin1String("--allow-peer") && i + 1 < arguments.size()) {
            options.allowedPeers << QFileInfo(arguments[++i]).absoluteFilePath();
        } else if (argument == QLatin1String("--network-always-connected")) {
            options.networkAlwaysConnected = true;
        } else {
            options.error = QStringLiteral("unknown argument: ") + argument;
            break;
        }
    }
    return options;
}

}  // namespace quillborn
