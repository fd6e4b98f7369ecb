/*
 * Builds the compact file list and converts it to and from the plain response. The builder appends
 * texts to one reserved byte store and hands out offsets, which the entries keep in place of
 * strings. Its id table points into that store, so the store must not move until finish() has
 * cleared the table. Converting a response takes two passes: one sums the text bytes to size the
 * store, the next fills it.
 */
#include "api/file_listing.h"

#include "core/huge_pages.h"

#include <stdexcept>

namespace quillborn {

FileListingBuilder::FileListingBuilder(qsizetype textCapacity) : capacity_(textCapacity) {
    // Reserved, not touched: only the pages the texts fill become resident.
    listing_.texts_.reserve(textCapacity);
    adviseHugePages(listing_.texts_.constData(), std::size_t(listing_.texts_.capacity()));
}

// The counts are added to the present sizes, so repeated calls make room for further entries. The
// advice follows the reservation because reserving may move the arrays.
void FileListingBuilder::reserve(std::size_t dirs, std::size_t files) {
    listing_.dirs_.reserve(listing_.dirs_.size() + dirs);
    listing_.files_.reserve(listing_.files_.size() + files);
    adviseHugePages(listing_.dirs_.data(), listing_.dirs_.capacity() * sizeof(FileListing::Dir));
    adviseHugePages(listing_.files_.data(), listing_.files_.capacity() * sizeof(FileListing::File));
}

// Texts are packed without separators: with 10 bytes stored, a 3-byte text returns offset 10 and
// length 3, and the next one starts at 13.
ListingText FileListingBuilder::addText(QByteArrayView utf8) {
    QByteArray& texts = listing_.texts_;
    if (texts.size() + utf8.size() > capacity_) {
        // A caller's bound was wrong; growing would move the bytes the id
        // table points into.
        throw std::length_error("file listing texts exceed their reserved size");
    }
    const ListingText text{std::uint32_t(texts.size()), std::uint32_t(utf8.size())};
    texts.append(utf8);
    return text;
}

ListingText FileListingBuilder::addFolderId(QByteArrayView utf8) {
    const std::string_view key(utf8.data(), std::size_t(utf8.size()));
    if (const auto found = ids_.find(key); found != ids_.end()) {
        return found->second;
    }
    const ListingText text = addText(utf8);
    // The key must view the stored copy, not the argument, which may be a temporary that is gone
    // after the call.
    ids_.emplace(std::string_view(listing_.texts_.constData() + text.offset, text.length), text);
    return text;
}

FileListing FileListingBuilder::finish() {
    // Cleared before the squeeze, which may move the bytes that the keys view.
    ids_.clear();
    // Gives the unused reserve back; for a large store realloc shrinks the
    // mapping in place.
    listing_.texts_.squeeze();
    return std::move(listing_);
}

// An empty text has length 0 and counts as present, so it returns an empty string and not nullopt.
std::optional<QString> FileListing::optionalString(ListingText text) const {
    if (!text.isPresent()) {
        return std::nullopt;
    }
    return string(text);
}

FileListing FileListing::of(const BackupFilelistResponse& response) {
    // Sums UTF-8 bytes, not QString lengths: "é" is one unit there but two bytes here. Each parent
    // id is counted although the store shares it, so the sum is an upper bound.
    qsizetype textBytes = 0;
    auto count = [&](const QString& text) { textBytes += text.toUtf8().size(); };
    auto countOptional = [&](const std::optional<QString>& text) {
        if (text) {
            count(*text);
        }
    };
    for (const BackupDir& dir : response.dirs) {
        for (const QString* text : {&dir.id, &dir.parentId, &dir.name}) {
            count(*text);
        }
        for (const std::optional<QString>* text : {&dir.md5, &dir.created, &dir.lastAccessed, &dir.modified}) {
            countOptional(*text);
        }
    }
    for (const BackupFile& file : response.files) {
        for (const QString* text : {&file.id, &file.parentId, &file.name}) {
            count(*text);
        }
        for (const std::optional<QString>* text : {&file.created, &file.lastAccessed, &file.modified}) {
            countOptional(*text);
        }
    }

    FileListingBuilder builder(textBytes);
    builder.reserve(std::size_t(response.dirs.size()), std::size_t(response.files.size()));
    auto text = [&](const QString& value) { return builder.addText(value.toUtf8()); };
    auto optional = [&](const std::optional<QString>& value) {
        return value ? builder.addText(value->toUtf8()) : ListingText{};
    };
    for (const BackupDir& dir : response.dirs) {
        // Both ids go through the table, so whichever of folder or child comes first stores the
        // bytes and the other reuses them.
        builder.addDir({builder.addFolderId(dir.id.toUtf8()), builder.addFolderId(dir.parentId.toUtf8()),
                        optional(dir.md5), text(dir.name), optional(dir.created), optional(dir.lastAccessed),
                        optional(dir.modified), dir.attributes});
    }
    for (const BackupFile& file : response.files) {
        builder.addFile({text(file.id), builder.addFolderId(file.parentId.toUtf8()), text(file.name),
                         optional(file.created), optional(file.lastAccessed), optional(file.modified), file.size,
                         file.attributes});
    }
    return builder.finish();
}

// Each entry gets its own strings, so the response stays valid without the listing but loses the
// sharing of parent ids.
BackupFilelistResponse FileListing::toResponse() const {
    BackupFilelistResponse response;
    response.dirs.reserve(qsizetype(dirs_.size()));
    for (const Dir& dir : dirs_) {
        response.dirs.append(BackupDir{string(dir.id), string(dir.parentId), optionalString(dir.md5), string(dir.name),
                                       optionalString(dir.created), optionalString(dir.lastAccessed),
                                       optionalString(dir.modified), dir.attributes});
    }
    response.files.reserve(qsizetype(files_.size()));
    for (const File& file : files_) {
        response.files.append(BackupFile{string(file.id), string(file.parentId), file.size, string(file.name),
                                         optionalString(file.created), optionalString(file.lastAccessed),
                                         optionalString(file.modified), file.attributes});
    }
    return response;
}

}  // namespace quillborn
