/*
 * Walks a JSON reply once with a pull reader and answers whether its "Files" array names a given
 * file, without building a document tree. listingHoldsFile steps through the top-level keys,
 * filesHold through the array and readFile through one entry, all advancing the same reader, so
 * each value must be read or skipped before the next key is asked for. An unusable reply gives
 * nothing, which callers must keep apart from false.
 */
#include "engine/listed_file_search.h"

#include "persistence/json_pull_reader.h"

namespace quillborn {

namespace {

// Deeper than any file list; the reader refuses more.
constexpr int kMaxDepth = 16;

// The text of a string value; nothing for any other kind (skipped).
std::optional<QString> textValue(JsonPullReader& in) {
    if (in.peek() != JsonPullReader::Kind::string) {
        in.skipValue();
        return std::nullopt;
    }
    return in.readString();
}

struct FileNames {
    std::optional<QString> name;
    std::optional<QString> parentId;
};

FileNames readFile(JsonPullReader& in) {
    FileNames file;
    in.beginObject();
    while (const auto key = in.nextKey()) {
        if (*key == "N") {
            file.name = textValue(in);
        } else if (*key == "D") {
            file.parentId = textValue(in);
        } else {
            in.skipValue();
        }
    }
    return file;
}

// Whether the array holds the file; nothing when an entry is no file.
std::optional<bool> filesHold(JsonPullReader& in, const QString& name, const QString& parentId) {
    bool found = false;
    in.beginArray();
    while (in.nextElement()) {
        if (in.peek() != JsonPullReader::Kind::object) {
            return std::nullopt;
        }
        const FileNames file = readFile(in);
        if (!file.name || !file.parentId) {
            return std::nullopt;
        }
        // A match does not end the loop: the rest must still be read so that a later broken entry
        // or syntax error is noticed.
        found = found || (*file.name == name && *file.parentId == parentId);
    }
    return found;
}

}  // namespace

std::optional<bool> listingHoldsFile(const QByteArray& reply, const QString& name, const QString& parentId) {
    try {
        JsonPullReader in(reply, kMaxDepth);
        if (in.peek() != JsonPullReader::Kind::object) {
            return std::nullopt;
        }
        std::optional<bool> holds;
        bool dirsListed = false;
        in.beginObject();
        while (const auto key = in.nextKey()) {
            if (*key == "Dirs") {
                // Assigned afresh each time, so a repeated "Dirs" counts with its last value.
                dirsListed = in.peek() == JsonPullReader::Kind::array;
                in.skipValue();
            } else if (*key != "Files") {
                in.skipValue();
            } else if (in.peek() != JsonPullReader::Kind::array) {
                in.skipValue();
                // Drops an answer from an earlier "Files" array, since this later value replaces
                // it.
                holds.reset();
            } else {
                holds = filesHold(in, name, parentId);
                if (!holds) {
                    return std::nullopt;
                }
            }
        }
        // Content after the top-level object is refused here, before an answer is given.
        in.finish();
        return dirsListed ? holds : std::nullopt;
    } catch (const JsonPullReader::SyntaxError&) {
        return std::nullopt;
    }
}

}  // namespace quillborn
