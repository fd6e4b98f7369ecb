/*
 * Decides which entries of a compact listing the application may see, and turns them into records
 * or straight into JSON. A first pass over the folders notes each one's parent and finds the
 * Photos folder at the top; further passes walk up from each entry and keep the positions of those
 * not below it. Both output functions take these positions together with the listing they came
 * from, so the two must belong together. Texts are compared and written as the listing's own UTF-8
 * bytes, and only the record form makes QStrings.
 */
#include "service/backup_file_tree.h"

#include "core/huge_pages.h"
#include "persistence/photos_manifest.h"
#include "persistence/photos_storage.h"
#include "persistence/translations_sidecar.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillborn::file_tree {

namespace {

// Copies nothing: the view is good only as long as the bytes it came from. It gives the maps and
// sets below a key that the standard library can hash.
std::string_view view(QByteArrayView bytes) {
    return {bytes.data(), std::size_t(bytes.size())};
}

// The service's own names at the top of a backup, as UTF-8. Built on first
// use: the prefixes are other files' statics.
struct ReservedNames {
    // Held as UTF-8 because the listing's names are compared byte by byte, without a conversion
    // for each entry.
    QByteArray photosFolder = PhotosStorage::flatFolderName().toUtf8();
    QByteArray photosManifestPrefix = PhotosManifest::filenamePrefix.toUtf8();
    QByteArray sidecarPrefix = TranslationsSidecar::filenamePrefix.toUtf8();
};

const ReservedNames& reservedNames() {
    // A local static is initialised once even when several threads arrive together, so this may be
    // called from a worker.
    static const ReservedNames names;
    return names;
}

// The text as a JSON string, as the application's JSON writer escapes it:
// \" \\ \b \f \n \r \t, other control characters as \u00xx, everything else
// (UTF-8 included) as it is.
void appendString(QByteArray& out, QByteArrayView utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // `run` marks the start of the text not yet copied. Plain bytes only move `at` on, so a name
    // without escapes is appended in one piece.
    const char* run = utf8.data();
    const char* const end = utf8.data() + utf8.size();
    for (const char* at = run; at != end; ++at) {
        // Read as unsigned because bytes of multi-byte UTF-8 characters are 0x80 and above; as a
        // signed char they would be negative and be taken for control characters.
        const auto byte = static_cast<unsigned char>(*at);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        // What came before the special byte goes out first, and the next run starts after it, so
        // the raw byte itself is not copied.
        out.append(run, at - run);
        run = at + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            const char escaped[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xf]};
            out.append(escaped, sizeof escaped);
        }
        }
    }
    // The rest after the last escape, or the whole text if there was none; nothing for an empty
    // text, which becomes "".
    out.append(run, end - run);
    out += '"';
}

// {"id":…,"isFolder":…,"name":…,"parentId":…,"size":…}: the record's keys in
// the order the JSON writer sorts them.
void appendItem(QByteArray& out, QByteArrayView id, bool isFolder, QByteArrayView name, QByteArrayView parentId,
                qint64 size) {
    out += "{\"id\":";
    appendString(out, id);
    out += isFolder ? ",\"isFolder\":true,\"name\":" : ",\"isFolder\":false,\"name\":";
    appendString(out, name);
    out += ",\"parentId\":";
    appendString(out, parentId);
    out += ",\"size\":";
    out += QByteArray::number(size);
    out += '}';
}

}  // namespace

// The maps hold views into the listing and `rootId`, so both must stay unchanged during the call.
// The result holds positions only and keeps no such views.
VisibleEntries visibleEntries(const FileListing& listing, QByteArrayView rootId) {
    const std::vector<FileListing::Dir>& dirs = listing.dirs();
    const std::vector<FileListing::File>& files = listing.files();
    // A folder id listed twice names the later entry's parent.
    std::unordered_map<std::string_view, std::string_view> parentOf;
    parentOf.reserve(dirs.size());
    std::unordered_set<std::string_view> photosRoots;
    const ReservedNames& reserved = reservedNames();
    for (const FileListing::Dir& dir : dirs) {
        const QByteArrayView parent = listing.bytes(dir.parentId);
        parentOf.insert_or_assign(view(listing.bytes(dir.id)), view(parent));
        // Both conditions count: a folder of this name under another parent is an ordinary one and
        // does not hide what is in it.
        if (parent == rootId && listing.bytes(dir.name) == reserved.photosFolder) {
            photosRoots.insert(view(listing.bytes(dir.id)));
        }
    }
    const std::string_view root = view(rootId);
    // Walks from `start` towards the root and reports whether it meets the Photos folder, `start`
    // itself included. With p2 in p1 in photos, the walk from p2 checks p2, p1, then photos and
    // returns true. A parent missing from the listing, the root or the step limit ends it with
    // false, so an entry in doubt is shown.
    const auto underPhotos = [&](std::string_view start) {
        // Without a Photos folder nothing can be below it, which spares a walk for every entry.
        if (photosRoots.empty()) {
            return false;
        }
        std::string_view cursor = start;
        for (int steps = 0; cursor != root && steps < kMaxAncestorSteps; ++steps) {
            if (photosRoots.count(cursor)) {
                return true;
            }
            const auto parent = parentOf.find(cursor);
            if (parent == parentOf.end()) {
                return false;
            }
            cursor = parent->second;
        }
        return false;
    };

    VisibleEntries visible;
    visible.dirs.reserve(dirs.size());
    visible.files.reserve(files.size());
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        // A folder's walk starts at its own id, so the Photos folder is hidden along with its
        // contents. A file's walk, below, starts at its parent.
        if (!underPhotos(view(listing.bytes(dirs[i].id)))) {
            visible.dirs.push_back(std::uint32_t(i));
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QByteArrayView parent = listing.bytes(files[i].parentId);
        if (underPhotos(view(parent))) {
            continue;
        }
        const QByteArrayView name = listing.bytes(files[i].name);
        // Only the start of the name is compared, as these files carry more text after the prefix,
        // such as ".C1.json".
        if (parent == rootId
            && (name.startsWith(reserved.photosManifestPrefix) || name.startsWith(reserved.sidecarPrefix))) {
            continue;
        }
        visible.files.push_back(std::uint32_t(i));
    }
    return visible;
}

QList<ServerFileItemDTO> items(const FileListing& listing, const VisibleEntries& visible) {
    QList<ServerFileItemDTO> list;
    list.reserve(qsizetype(visible.dirs.size() + visible.files.size()));
    for (const std::uint32_t i : visible.dirs) {
        const FileListing::Dir& dir = listing.dirs()[i];
        list.append(ServerFileItemDTO{.id = listing.string(dir.id),
                                      .parentId = listing.string(dir.parentId),
                                      .name = listing.string(dir.name),
                                      .isFolder = true,
                                      .size = 0});
    }
    for (const std::uint32_t i : visible.files) {
        const FileListing::File& file = listing.files()[i];
        list.append(ServerFileItemDTO{.id = listing.string(file.id),
                                      .parentId = listing.string(file.parentId),
                                      .name = listing.string(file.name),
                                      .isFolder = false,
                                      .size = file.size});
    }
    return list;
}

QByteArray encodedResponse(const FileListing& listing, const VisibleEntries& visible) {
    // The texts plus the keys and punctuation around them; escapes, rare in
    // names, grow the buffer as needed.
    constexpr qsizetype perItem = 80;
    // Keys, quotes and a separating comma take at most 59 bytes per item and a signed 64-bit size
    // at most 20, so 79 of the 80 are used at worst. The outer wrapper takes 28 of these 64.
    qsizetype estimate = 64;
    for (const std::uint32_t i : visible.dirs) {
        const FileListing::Dir& dir = listing.dirs()[i];
        estimate += perItem + listing.bytes(dir.id).size() + listing.bytes(dir.parentId).size()
                    + listing.bytes(dir.name).size();
    }
    for (const std::uint32_t i : visible.files) {
        const FileListing::File& file = listing.files()[i];
        estimate += perItem + listing.bytes(file.id).size() + listing.bytes(file.parentId).size()
                    + listing.bytes(file.name).size();
    }
    QByteArray out;
    out.reserve(estimate);
    // Has to follow the reserve, which allocates the buffer being advised on. If escapes outgrow
    // the estimate, the text may move to another buffer.
    adviseHugePages(out.constData(), std::size_t(out.capacity()));
    out += "{\"backupFileTree\":{\"_0\":[";
    bool first = true;
    // One flag serves both loops, so the first file gets a comma if a folder precedes it and none
    // if no folder is visible.
    const auto separate = [&] {
        if (!first) {
            out += ',';
        }
        first = false;
    };
    for (const std::uint32_t i : visible.dirs) {
        const FileListing::Dir& dir = listing.dirs()[i];
        separate();
        appendItem(out, listing.bytes(dir.id), true, listing.bytes(dir.name), listing.bytes(dir.parentId), 0);
    }
    for (const std::uint32_t i : visible.files) {
        const FileListing::File& file = listing.files()[i];
        separate();
        appendItem(out, listing.bytes(file.id), false, listing.bytes(file.name), listing.bytes(file.parentId),
                   file.size);
    }
    out += "]}}";
    return out;
}

}  // namespace quillborn::file_tree
