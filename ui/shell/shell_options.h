#pragma once

// What the program QuillbornBackup is told at start, and where it finds the
// service it belongs with.
//
// Command line: --login-item (the autostart entry passes it). Environment:
// QUILLBORN_AUTOSTART=1 (a login-item launch, simulated),
// QUILLBORN_BROWSER (see browser_program.h), QUILLBORN_SERVICE_PROGRAM (the
// service program to register and trust, instead of the one installed
// beside this program: a build folder has none there).

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quillborn::ui {

struct ShellOptions {
    bool loginItemArgument = false;
    bool autostartSimulated = false;
    QString browser;         // empty: the desktop's browser
    QString serviceProgram;  // trusted as the service's end, started where no service manager runs
    QString unitDirectory;   // the installed user units
    QStringList installPrefixes;
    QString singleInstanceSocket;
    QStringList unknownArguments;

    static inline const QString kServiceProgramVariable = QStringLiteral("QUILLBORN_SERVICE_PROGRAM");
    // The installed layout: the service program and the folder of its units
    // beside this program.
    static inline const QString kServiceProgramName = QStringLiteral("QuillbornBackupDaemon");
    static inline const QString kUnitFolderName = QStringLiteral("systemd");

    static ShellOptions read(const QStringList& arguments, const QProcessEnvironment& environment,
                             const QString& programDirectory);
};

}  // namespace quillborn::ui
