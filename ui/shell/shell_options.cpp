/*
 * Gathers the start-up settings from the command line, the environment and the program's own
 * folder into one ShellOptions value.
 */
#include "ui/shell/shell_options.h"

#include "app/autostart_entry.h"
#include "ui/shell/app_delegate.h"
#include "ui/shell/browser_program.h"
#include "ui/shell/single_instance.h"

#include <QDir>

namespace quillborn::ui {

ShellOptions ShellOptions::read(const QStringList& arguments, const QProcessEnvironment& environment,
                                const QString& programDirectory) {
    ShellOptions options;
    // Skips the program name; an empty list is harmless. For "prog --login-item --x",
    // loginItemArgument becomes true and unknownArguments holds "--x".
    for (const QString& argument : arguments.mid(1)) {
        if (argument == app::AutostartEntry::kLoginItemArgument) {
            options.loginItemArgument = true;
        } else {
            options.unknownArguments << argument;
        }
    }
    options.autostartSimulated = AppDelegate::autostartSimulated(environment);
    options.browser = environment.value(BrowserProgram::kVariable);
    const QDir here(programDirectory);
    // Presence decides, not content: a variable set to an empty string yields an empty path and
    // does not fall back to the program beside this one.
    options.serviceProgram = environment.contains(kServiceProgramVariable) ? environment.value(kServiceProgramVariable)
                                                                           : here.filePath(kServiceProgramName);
    options.unitDirectory = here.filePath(kUnitFolderName);
#ifdef QUILLBORN_INSTALL_PREFIX
    options.installPrefixes << QStringLiteral(QUILLBORN_INSTALL_PREFIX);
#endif
    options.singleInstanceSocket = SingleInstance::defaultSocketPath();
    return options;
}

}  // namespace quillborn::ui
