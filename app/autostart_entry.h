#pragma once

// The desktop's autostart entry that opens the application at login: a
// .desktop file in $XDG_CONFIG_HOME/autostart whose Exec line starts the
// program with --login-item.
//
// The program's path goes into the Exec line quoted by the desktop-entry
// rules, so a path with blanks, quotes, '$', '%' or backslashes starts
// exactly that program; a path with a line break or another control
// character cannot be written at all.

#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn::app {

namespace AutostartEntry {

// "se.quillborn.QuillbornBackup.desktop"
QString fileName();
// The argument a login launch carries.
inline const QString kLoginItemArgument = QStringLiteral("--login-item");

// One Exec argument, double-quoted and escaped as the desktop-entry
// specification asks (field-code '%' doubled, then the quoting rule, then
// the string rule that doubles every backslash). None for an argument that
// cannot be represented (control characters).
std::optional<QString> quotedExecArgument(const QString& argument);

// The whole file for `program`; none when its path cannot be written.
std::optional<QString> contents(const QString& program);

// What an entry file says, as far as the login item cares.
struct Parsed {
    bool enabled = false;  // false: Hidden=true or the desktop's own switch off
    QString program;       // the first Exec argument, unquoted; empty when unreadable
};
std::optional<Parsed> parse(const QString& text);

// True when `path` is `prefix` or lies below it, compared by whole path
// components: /opt/quillborn-old is not under /opt/quillborn.
bool isUnder(const QString& path, const QString& prefix);

}  // namespace AutostartEntry

}  // namespace quillborn::app
