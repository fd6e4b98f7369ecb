#pragma once

// A server file list shaped like a home folder's backup, for the benchmarks
// that read one: one folder for every 19 files, ten folders to a parent
// folder, names and dates as people have them.

#include <QByteArray>
#include <QtGlobal>
#include <map>
#include <string>

namespace quillborn::bench {

inline QByteArray makeListing(int entries) {
    const int folders = entries / 20;
    const int files = entries - folders;
    QByteArray out;
    // Enough for every entry: growing would copy, and the copy would count
    // in a peak measured after this.
    out.reserve(qsizetype(entries) * 260);
    auto add = [&out](const std::string& text) { out.append(text.data(), qsizetype(text.size())); };
    out += R"({"Dirs":[)";
    for (int d = 0; d < folders; ++d) {
        if (d)
            out += ',';
        const std::string parent = d == 0 ? "00000000-0000-0000-0000-000000000000"
                                          : "d0000000-0000-0000-0000-" + std::to_string(100000000000 + (d - 1) / 10);
        add(R"({"I":"d0000000-0000-0000-0000-)" + std::to_string(100000000000 + d) + R"(","P":")" + parent
            + R"(","N":"Folder )" + std::to_string(d)
            + R"(","C":"2024-01-02T03:04:05.123Z","L":"2024-01-02T03:04:05.123Z","M":"2024-01-02T03:04:05.123Z","A":16})");
    }
    out += R"(],"Files":[)";
    for (int f = 0; f < files; ++f) {
        if (f)
            out += ',';
        add(R"({"I":"f0000000-0000-0000-0000-)" + std::to_string(100000000000 + f)
            + R"(","D":"d0000000-0000-0000-0000-)" + std::to_string(100000000000 + f % folders) + R"(","S":)"
            + std::to_string(1000 + qint64(f) * 7) + R"(,"N":"Document )" + std::to_string(f)
            + R"( final.pdf","C":"2024-01-02T03:04:05.1234567Z","L":"2024-01-02T03:04:05.123Z","M":"2024-05-06T07:08:09Z","A":32})");
    }
    out += "]}";
    return out;
}

// The listing of that many entries, built once per program.
inline const QByteArray& sharedListing(int entries) {
    static std::map<int, QByteArray> built;
    auto [it, inserted] = built.try_emplace(entries);
    if (inserted) {
        it->second = makeListing(entries);
    }
    return it->second;
}

// The id of the listing's top folder (the one whose parent is the nil id).
inline QString listingRootId() {
    return QStringLiteral("d0000000-0000-0000-0000-100000000000");
}

}  // namespace quillborn::bench
