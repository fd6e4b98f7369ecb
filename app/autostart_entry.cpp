/*
 * Builds the text of the autostart entry and reads such a text back. Writing applies the Exec
 * quoting rule and the string rule in one pass; reading undoes them in the opposite order, first
 * unescapeValue and then firstExecArgument. The two directions must change together, or a written
 * program path would read back as another one. The path comparison is separate and works on the
 * text of the paths alone.
 */
#include "app/autostart_entry.h"

#include "contract/branding.h"

#include <QDir>
#include <QStringView>

namespace quillborn::app::AutostartEntry {

namespace {

const QString kGroup = QStringLiteral("[Desktop Entry]");

bool hasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return true;
        }
    }
    return false;
}

// The string rule of every value: \s \n \t \r \\ stand for their characters.
QString unescapeValue(QStringView value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        default:
            // Turns a doubled backslash into one, and drops the backslash before a character that
            // has no escape of its own.
            out += next;
            break;
        }
    }
    return out;
}

// The first argument of an Exec line (after the string rule was undone).
QString firstExecArgument(QStringView exec) {
    exec = exec.trimmed();
    QString argument;
    // Inside quotes a backslash makes the next character literal, so an escaped quote does not end
    // the argument. Whatever follows the closing quote is ignored; without a closing quote the
    // rest of the line is taken.
    if (exec.startsWith(u'"')) {
        for (qsizetype i = 1; i < exec.size(); ++i) {
            const QChar c = exec[i];
            if (c == u'\\' && i + 1 < exec.size()) {
                argument += exec[++i];
            } else if (c == u'"') {
                break;
            } else {
                argument += c;
            }
        }
    } else {
        for (const QChar c : exec) {
            if (c.isSpace()) {
                break;
            }
            argument += c;
        }
    }
    // Undoes the doubling of percent signs. A single one, as in the field code `%u`, stays.
    return argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

}  // namespace

QString fileName() {
    return Branding::bundleIdentifier() + QStringLiteral(".desktop");
}

// A dollar sign is written as two backslashes and the sign. On reading, the string rule leaves one
// backslash and the sign, and the quoting rule then leaves the sign alone.
std::optional<QString> quotedExecArgument(const QString& argument) {
    if (hasControlCharacter(argument)) {
        return std::nullopt;
    }
    // One pass writes what the file holds: the quoting rule puts a backslash
    // before " ` $ and \, and the string rule then doubles every backslash.
    QString quoted;
    quoted.reserve(argument.size() + 8);
    quoted += u'"';
    for (const QChar c : argument) {
        switch (c.unicode()) {
        case '%':
            quoted += QStringLiteral("%%");
            break;
        case '"':
        case '`':
        case '$':
            quoted += QStringLiteral("\\\\");
            quoted += c;
            break;
        case '\\':
            // The literal holds four backslashes: the quoting rule makes one into two, and the
            // string rule makes those into four.
            quoted += QStringLiteral("\\\\\\\\");
            break;
        default:
            quoted += c;
            break;
        }
    }
    quoted += u'"';
    return quoted;
}

std::optional<QString> contents(const QString& program) {
    const std::optional<QString> exec = quotedExecArgument(program);
    if (!exec) {
        return std::nullopt;
    }
    // The login argument stands outside the quotes as a second argument, so parse() does not
    // return it as part of the program.
    return kGroup + u'\n' + QStringLiteral("Type=Application\n") + QStringLiteral("Name=") + Branding::displayName()
           + u'\n' + QStringLiteral("Exec=") + *exec + u' ' + kLoginItemArgument + u'\n' + QStringLiteral("Icon=")
           + Branding::bundleIdentifier() + u'\n' + QStringLiteral("Terminal=false\n")
           + QStringLiteral("X-GNOME-Autostart-enabled=true\n");
}

std::optional<Parsed> parse(const QString& text) {
    bool inGroup = false;
    bool sawGroup = false;
    Parsed parsed;
    parsed.enabled = true;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[')) {
            // Another group header ends the group, so keys of a desktop action, for example,
            // cannot replace the entry's own Exec. sawGroup stays set once the right header was
            // found.
            inGroup = line == kGroup;
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) {
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            continue;
        }
        const QStringView key = line.left(equals).trimmed();
        const QString value = unescapeValue(line.mid(equals + 1).trimmed());
        if (key == u"Exec") {
            // The last Exec in the group wins. The switches below work differently: once one has
            // set enabled to false, no later line sets it back.
            parsed.program = firstExecArgument(value);
        } else if (key == u"Hidden" && value == u"true") {
            parsed.enabled = false;
        } else if (key == u"X-GNOME-Autostart-enabled" && value == u"false") {
            parsed.enabled = false;
        }
    }
    // No group means this is not a desktop entry. A group without Exec is still a result, with an
    // empty program.
    if (!sawGroup) {
        return std::nullopt;
    }
    return parsed;
}

bool isUnder(const QString& path, const QString& prefix) {
    if (path.isEmpty() || prefix.isEmpty() || !QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(prefix)) {
        return false;
    }
    // Resolves dots and doubled slashes in the text only: `/opt/a/../b` becomes `/opt/b`. Symbolic
    // links are not followed.
    const QString cleanPath = QDir::cleanPath(path);
    const QString cleanPrefix = QDir::cleanPath(prefix);
    // The root needs its own case, since adding a slash to it below would give `//`, which no
    // cleaned path on Linux starts with.
    if (cleanPrefix == QStringLiteral("/")) {
        return true;
    }
    return cleanPath == cleanPrefix || cleanPath.startsWith(cleanPrefix + u'/');
}

}  // namespace quillborn::app::AutostartEntry
