#pragma once

// FileListing: the server file list held compactly, for listings of millions
// of entries. Every text of every entry lives in one UTF-8 byte store; an
// entry holds offsets into it, and a parent id shares the bytes of the
// folder id it names. Decoding reads the reply bytes once, strictly, under
// the same rules and failure texts as BackupFilelistResponse::decode (which
// is built on it):
//
//   reply bytes --(simdjson on-demand, no document tree)--> entries + byte store
//
// Peak memory while decoding is the reply, the parser's index of it and the
// result; the result is smaller than the reply.

#include "api/file_list.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillborn {

// A text in a FileListing's byte store; `absent` marks an optional field that
// was missing or null.
struct ListingText {
    static constexpr std::uint32_t absent = UINT32_MAX;
    std::uint32_t offset = 0;
    std::uint32_t length = absent;

    bool isPresent() const { return length != absent; }
};

class FileListing {
public:
    struct Dir {
        ListingText id;            // "I"
        ListingText parentId;      // "P"
        ListingText md5;           // "MD5", optional
        ListingText name;          // "N"
        ListingText created;       // "C", optional
        ListingText lastAccessed;  // "L", optional
        ListingText modified;      // "M", optional
        qint64 attributes = 0;     // "A"
    };
    struct File {
        ListingText id;            // "I"
        ListingText parentId;      // "D"
        ListingText name;          // "N"
        ListingText created;       // "C", optional
        ListingText lastAccessed;  // "L", optional
        ListingText modified;      // "M", optional
        qint64 size = 0;           // "S"
        qint64 attributes = 0;     // "A"
    };

    // The whole reply or a json::DecodeError: nothing partial. Moving the
    // reply in lets the decoder pad it in place instead of copying it.
    static FileListing decode(QByteArray bytes);

    static FileListing of(const BackupFilelistResponse& response);
    BackupFilelistResponse toResponse() const;

    const std::vector<Dir>& dirs() const { return dirs_; }
    const std::vector<File>& files() const { return files_; }
    qsizetype entryCount() const { return qsizetype(dirs_.size() + files_.size()); }

    // The bytes of a present text (valid UTF-8).
    QByteArrayView bytes(ListingText text) const {
        return text.isPresent() ? QByteArrayView(texts_.constData() + text.offset, text.length) : QByteArrayView();
    }
    QString string(ListingText text) const { return QString::fromUtf8(bytes(text)); }
    std::optional<QString> optionalString(ListingText text) const;

private:
    friend class FileListingBuilder;

    QByteArray texts_;
    std::vector<Dir> dirs_;
    std::vector<File> files_;
};

// Fills a FileListing; decoding and FileListing::of share it.
class FileListingBuilder {
public:
    // `textCapacity` bounds the bytes of all texts added; the store never
    // grows past it, so it never moves while entries are added.
    explicit FileListingBuilder(qsizetype textCapacity);

    void reserve(std::size_t dirs, std::size_t files);
    ListingText addText(QByteArrayView utf8);
    // Like addText for folder ids and parent ids: the same text is stored
    // once, so a parent id shares the bytes of the folder id it names.
    ListingText addFolderId(QByteArrayView utf8);
    void addDir(const FileListing::Dir& dir) { listing_.dirs_.push_back(dir); }
    void addFile(const FileListing::File& file) { listing_.files_.push_back(file); }
    void clearDirs() { listing_.dirs_.clear(); }
    void clearFiles() { listing_.files_.clear(); }

    FileListing finish();

private:
    FileListing listing_;
    qsizetype capacity_;
    // Stored folder and parent ids by their bytes (a few per cent of the
    // entries); the views point into the byte store, which never moves while
    // building.
    std::unordered_map<std::string_view, ListingText> ids_;
};

}  // namespace quillborn
