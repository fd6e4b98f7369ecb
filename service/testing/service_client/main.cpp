// quillborn-service-client: a development tool that drives a running
// QuillbornBackupDaemon over its socket, as the desktop application does.
//
//   quillborn-service-client make-sample FOLDER [--large]
//   quillborn-service-client compare-folders ORIGINAL COPY
//   quillborn-service-client ping --service PROGRAM
//   quillborn-service-client browse [--ca FILE] URL
//   quillborn-service-client check-server --emulator URL --ca FILE --sub SUB
//                                         --client-folder ID --folder FOLDER
//   quillborn-service-client main-job --service PROGRAM --emulator URL --ca FILE
//                                     --folder FOLDER --restore-into FOLDER [--step-timeout SECONDS]
//
// The socket is the service's one in $XDG_RUNTIME_DIR; PROGRAM is the service
// program the listener must be (the service is started with --allow-peer
// naming this tool). browse stands in for the browser at the emulator's
// sign-in page (the application is pointed at it with QUILLBORN_BROWSER):
// it follows the page's redirect back to the service. check-server reads the
// backed-up FOLDER from the emulator below the backup client's folder ID, as
// the account SUB, and compares it with the local files. Exit status: 0 done, 1 failed, 2 bad command line, 77 the
// service's backup or restore side is not built in.

#include "contract/ipc_constants.h"
#include "core/wait_for_result.h"
#include "ipc/socket_location.h"
#include "service/testing/service_client/local_tree.h"
#include "service/testing/service_client/main_job.h"
#include "service/testing/service_client/server_copy_check.h"
#include "service/testing/service_client/service_link.h"
#include "service/testing/service_client/web_client.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <cstdio>
#include <exception>

using namespace quillborn;
using namespace quillborn::tool;

namespace {

constexpr const char* kUsage =
    "usage: quillborn-service-client make-sample FOLDER [--large]\n"
    "       quillborn-service-client compare-folders ORIGINAL COPY\n"
    "       quillborn-service-client ping --service PROGRAM\n"
    "       quillborn-service-client browse [--ca FILE] URL\n"
    "       quillborn-service-client check-server --emulator URL --ca FILE --sub SUB\n"
    "                                             --client-folder ID --folder FOLDER\n"
    "       quillborn-service-client main-job --service PROGRAM --emulator URL --ca FILE\n"
    "                                         --folder FOLDER --restore-into FOLDER [--step-timeout SECONDS]\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// "--name value" pairs and lone flags after the subcommand; positional
// arguments under "".
struct Arguments {
    QHash<QString, QString> options;
    QStringList positional;
    bool valid = true;

    QString value(const char* name) const { return options.value(QString::fromLatin1(name)); }
    bool has(const char* name) const { return options.contains(QString::fromLatin1(name)); }
};

Arguments parse(const QStringList& arguments) {
    static const QStringList flags{QStringLiteral("--large")};
    Arguments parsed;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (flags.contains(argument)) {
            parsed.options.insert(argument, QString());
        } else if (argument.startsWith(QLatin1String("--"))) {
            if (i + 1 >= arguments.size()) {
                parsed.valid = false;
                break;
            }
            parsed.options.insert(argument, arguments[++i]);
        } else {
            parsed.positional << argument;
        }
    }
    return parsed;
}

// A clean absolute path, links resolved when the path exists.
QString absolutePath(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

ServiceLinkOptions linkOptions(const Arguments& arguments) {
    return {.socketPath = ipc::socketPathInRuntimeDir(IPCConstants::machServiceName),
            .serviceProgram = absolutePath(arguments.value("--service"))};
}

// Runs a subcommand to its end; an error is thrown here, printed by main.
int finish(QCoro::Task<int> task) {
    return waitForResult(std::move(task));
}

QCoro::Task<int> ping(ServiceLinkOptions options) {
    ServiceLink link(options);
    const EngineCommand command = command::Ping{};
    const response::Pong pong = co_await link.sendExpecting<response::Pong>(command);
    std::printf("QuillbornBackupDaemon %s, pid %d\n", qPrintable(pong.daemonVersion), int(pong.daemonPid));
    co_return 0;
}

QCoro::Task<int> browse(QString caFile, QUrl url) {
    WebClient web(caFile);
    co_await web.followSignInPage(url);
    co_return 0;
}

// What the server holds of `folder` below this computer's backup folder:
// every local file, with the same SHA-256. The desktop walk asks this after
// its first backup.
QCoro::Task<int> checkServer(QString caFile, QUrl emulator, QString sub, QString clientFolderId, QString folder) {
    WebClient web(caFile);
    ServerCopyCheck check(web, emulator);
    co_await check.signInAs(sub);
    const QString rootName = QFileInfo(folder).fileName();
    const std::optional<QString> folderId = co_await check.childFolder(clientFolderId, rootName);
    if (!folderId) {
        std::printf("the server has no folder \"%s\" for this computer\n", qPrintable(rootName));
        co_return 1;
    }
    const QString selectionFolderId = *folderId;
    const ServerCopy copy = co_await check.read(selectionFolderId);
    const LocalTree local = readTree(folder);
    const QStringList problems = compareWithLocal(copy, local);
    for (const QString& problem : problems) {
        std::printf("%s\n", qPrintable(problem));
    }
    if (problems.isEmpty()) {
        std::printf("all %d local files are on the server with the same SHA-256\n", int(local.files.size()));
    }
    co_return problems.isEmpty() ? 0 : 1;
}

QCoro::Task<int> mainJob(ServiceLinkOptions linkOptions, QString caFile, MainJobOptions options) {
    ServiceLink link(linkOptions);
    WebClient web(caFile);
    const int status = co_await runMainJob(link, web, options);
    co_return status;
}

int run(const QString& subcommand, const Arguments& arguments) {
    if (subcommand == QLatin1String("make-sample") && arguments.positional.size() == 1) {
        makeSampleFolder(absolutePath(arguments.positional[0]), arguments.has("--large"));
        return 0;
    }
    if (subcommand == QLatin1String("compare-folders") && arguments.positional.size() == 2) {
        const TreeComparison comparison =
            compareTrees(readTree(arguments.positional[0]), readTree(arguments.positional[1]));
        for (const QString& line : comparison.notes + comparison.problems) {
            std::printf("%s\n", qPrintable(line));
        }
        return comparison.problems.isEmpty() ? 0 : 1;
    }
    if (subcommand == QLatin1String("ping") && arguments.has("--service")) {
        return finish(ping(linkOptions(arguments)));
    }
    if (subcommand == QLatin1String("browse") && arguments.positional.size() == 1) {
        const QUrl url(arguments.positional[0], QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https")) {
            return usage();
        }
        return finish(browse(arguments.value("--ca"), url));
    }
    if (subcommand == QLatin1String("check-server")) {
        for (const char* required : {"--emulator", "--ca", "--sub", "--client-folder", "--folder"}) {
            if (!arguments.has(required)) {
                return usage();
            }
        }
        return finish(checkServer(arguments.value("--ca"), QUrl(arguments.value("--emulator")),
                                  arguments.value("--sub"), arguments.value("--client-folder"),
                                  absolutePath(arguments.value("--folder"))));
    }
    if (subcommand == QLatin1String("main-job")) {
        for (const char* required : {"--service", "--emulator", "--ca", "--folder", "--restore-into"}) {
            if (!arguments.has(required)) {
                return usage();
            }
        }
        MainJobOptions options{.folder = absolutePath(arguments.value("--folder")),
                               .restoreInto = absolutePath(arguments.value("--restore-into")),
                               .emulatorUrl = QUrl(arguments.value("--emulator"))};
        if (arguments.has("--step-timeout")) {
            bool ok = false;
            const int seconds = arguments.value("--step-timeout").toInt(&ok);
            if (!ok || seconds <= 0) {
                return usage();
            }
            options.stepTimeout = std::chrono::seconds(seconds);
        }
        if (QFileInfo::exists(options.restoreInto)) {
            std::fprintf(stderr, "%s exists already; the restore goes into a new folder\n",
                         qPrintable(options.restoreInto));
            return 2;
        }
        return finish(mainJob(linkOptions(arguments), arguments.value("--ca"), options));
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        return usage();
    }
    const Arguments parsed = parse(arguments);
    if (!parsed.valid) {
        return usage();
    }
    try {
        return run(arguments[1], parsed);
    } catch (const ToolError& error) {
        std::fprintf(stderr, "quillborn-service-client: %s\n", error.what());
        return 1;
    }
}
