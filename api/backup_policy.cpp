/*
 * Turns the server's policy document, whose values are optional strings, into a policy with typed
 * values and defaults. The constructor finds the home folder and passes it to resolve(), which
 * does the rest from its two arguments alone. Server blacklists are joined with the built-in ones,
 * so a document can add entries but not remove the built-in ones.
 */
#include "api/backup_policy.h"

#include <QDir>
#include <algorithm>
#include <limits>

namespace quillborn {

// Entries here and in the directory list must be lowercase: resolve() lowers the server's entries
// but adds these unchanged.
const QStringList BackupPolicy::builtInBlackListFiles{
    ".ds_store", "thumbs.db", "desktop.ini", "*.tmp", "*.swp", "*.swo", "*.lock",
};

const QStringList BackupPolicy::builtInBlackListDirectories{
    ".trash",  "caches", "cache",         "node_modules", "__pycache__", ".npm",   "deriveddata",
    ".gradle", "kapt3",  ".pytest_cache", ".mypy_cache",  ".next",       ".turbo", ".venv",
};

const QStringList BackupPolicy::builtInBlacklistedAbsolutePaths{
    "~/Library/Caches",
    "~/Library/Logs",
    "~/.Trash",
};

namespace {

// Only "1" is on; an absent flag, "0" or "true" is off.
bool isOn(const std::optional<QString>& flag) {
    return flag && *flag == QLatin1String("1");
}

}  // namespace

// Accepts an optional sign and then ASCII digits to the end. Empty text, a lone sign, spaces and
// values outside qint64 give nullopt.
std::optional<qint64> BackupPolicy::parseDecimal(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulate toward the negative side, which holds one more value.
    qint64 value = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        const int digit = c.unicode() - '0';
        // Tests before multiplying, as signed overflow is undefined. At -922337203685477580 a
        // digit 8 passes and gives exactly the minimum, while 9 moves the limit to
        // -922337203685477579 and is refused.
        if (value < (kMin + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is
        // out of range.
        if (value == kMin) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

BackupPolicy::BackupPolicy(const PolicyDTO& document) {
    QString home = QDir::homePath();
    // resolve() appends its own slash; a home of "/" becomes empty here and then gives "/" rather
    // than "//".
    while (home.endsWith(QLatin1Char('/'))) {
        home.chop(1);
    }
    *this = resolve(document, home);
}

BackupPolicy BackupPolicy::resolve(const PolicyDTO& document, const QString& homeFolder) {
    BackupPolicy p;
    const BlacklistDTO blacklist = document.Blacklist.value_or(BlacklistDTO{});

    if (blacklist.Files && blacklist.Files->File) {
        for (const QString& entry : *blacklist.Files->File) {
            p.blackListFiles.push_back(entry.toLower());
        }
    }
    p.blackListFiles += builtInBlackListFiles;

    if (blacklist.Dirs && blacklist.Dirs->Dir) {
        for (const QString& entry : *blacklist.Dirs->Dir) {
            p.blackListDirectories.insert(entry.toLower());
        }
    }
    for (const QString& entry : builtInBlackListDirectories) {
        p.blackListDirectories.insert(entry);
    }

    const QString homeSlash = homeFolder + QLatin1Char('/');
    if (blacklist.AbsolutePaths) {
        for (const AbsolutePathEntryDTO& group : *blacklist.AbsolutePaths) {
            // Groups marked "pc", in any letter case, are skipped; a group without a type is kept.
            if (group.type && group.type->toLower() == QLatin1String("pc")) {
                continue;
            }
            for (QString path : group.AbsolutePath.value_or(QStringList{})) {
                path.replace(QLatin1String("$HOME"), homeFolder);
                path.replace(QLatin1String("~/"), homeSlash);
                p.blacklistedAbsolutePaths.push_back(path);
            }
        }
    }
    for (QString path : builtInBlacklistedAbsolutePaths) {
        p.blacklistedAbsolutePaths.push_back(path.replace(QLatin1String("~/"), homeSlash));
    }

    // True only when Hidden is present and not "1", so a missing value leaves hidden files out.
    p.includeHidden = blacklist.Hidden && *blacklist.Hidden != QLatin1String("1");
    p.maxFilesSize = blacklist.MaxFileSize ? parseDecimal(*blacklist.MaxFileSize).value_or(kDefaultMaxFilesSize)
                                           : kDefaultMaxFilesSize;
    p.maxUploadSpeedBps = document.MaxUploadSpeed ? parseDecimal(*document.MaxUploadSpeed).value_or(0) : 0;
    p.maxDownloadSpeedBps = document.MaxDownloadSpeed ? parseDecimal(*document.MaxDownloadSpeed).value_or(0) : 0;

    const AutomaticDeleteDTO automaticDelete = document.AutomaticDelete.value_or(AutomaticDeleteDTO{});
    if (automaticDelete.AvailibleSettings && automaticDelete.AvailibleSettings->Days) {
        for (const QString& text : *automaticDelete.AvailibleSettings->Days) {
            const std::optional<qint64> days = parseDecimal(text);
            // Day counts beyond int are not day counts; they count as unparseable.
            if (days && *days >= std::numeric_limits<int>::min() && *days <= std::numeric_limits<int>::max()) {
                p.availableDeleteOptions.push_back(static_cast<int>(*days));
            }
        }
    }
    // keepDeletedFilesDays below takes the last element as the largest, which holds only after
    // sorting.
    std::sort(p.availableDeleteOptions.begin(), p.availableDeleteOptions.end());
    p.autoDeleteDefaultEnabled = isOn(automaticDelete.IsEnabledDefaultValue);
    // Unlike the other flags, a missing UserCanChange means yes.
    p.autoDeleteUserCanChange = automaticDelete.UserCanChange ? isOn(automaticDelete.UserCanChange) : true;
    // Days "30", "7", "90" with the default enabled give 90; a disabled default or no usable day
    // count gives -1.
    p.keepDeletedFilesDays =
        p.autoDeleteDefaultEnabled && !p.availableDeleteOptions.isEmpty() ? p.availableDeleteOptions.last() : -1;
    return p;
}

}  // namespace quillborn
