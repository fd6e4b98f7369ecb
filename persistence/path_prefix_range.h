#pragma once

#include <QString>
#include <string>

namespace quillborn::db {

// The texts that begin with `prefix` (which ends with "/") are exactly those
// in [lower, upper) under SQLite's byte-wise comparison: upper is the prefix
// with its final "/" replaced by "0", the next byte. Unlike LIKE this is exact
// (case-sensitive, byte for byte) and can use an index.
struct PathPrefixRange {
    std::string lower;
    std::string upper;

    static PathPrefixRange below(const QString& folderPath);
};

inline PathPrefixRange PathPrefixRange::below(const QString& folderPath) {
    std::string prefix = folderPath.toStdString();
    if (prefix.empty() || prefix.back() != '/') {
        prefix.push_back('/');
    }
    std::string upper = prefix;
    upper.back() = '0';
    return {prefix, upper};
}

}  // namespace quillborn::db
