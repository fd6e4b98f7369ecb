/*
 * Turns a folder's path, file system identity and inode into a compact blob, and later judges
 * whether the path still leads to that folder. create() asks the locator about the path and
 * encodes the answer; resolve() decodes a blob, asks the locator again and compares. decode()
 * reads the fields in the order encoded() writes them, so the two must change together. The access
 * counts are separate state, which resolve() neither reads nor changes.
 */
#include "platform/bookmark.h"

#include <QDir>
#include <QStringDecoder>
#include <QtEndian>

namespace quillborn::platform {
namespace {

constexpr char kMagic[] = "QBBM";
constexpr qsizetype kMagicSize = 4;
constexpr quint8 kKindUuid = 1;
constexpr quint8 kKindDevice = 2;

// Reads fixed-size fields off the front of a blob; any read past the end
// throws, so a short or lying length field cannot take the reader outside.
class BlobReader {
public:
    explicit BlobReader(const QByteArray& blob) : blob_(blob) {}

    QByteArray bytes(qsizetype count) {
        // Compares with what is left instead of adding to the offset, so a large count cannot
        // overflow. With 10 bytes and offset 8, a count of 4 exceeds the remaining 2 and throws,
        // leaving the offset as it was.
        if (count < 0 || count > blob_.size() - offset_) {
            throw BookmarkError::malformed(QStringLiteral("truncated"));
        }
        QByteArray part = blob_.mid(offset_, count);
        offset_ += count;
        return part;
    }
    quint8 u8() { return quint8(bytes(1)[0]); }
    quint16 u16() { return qFromBigEndian<quint16>(bytes(2).constData()); }
    quint64 u64() { return qFromBigEndian<quint64>(bytes(8).constData()); }
    bool atEnd() const { return offset_ == blob_.size(); }

private:
    const QByteArray& blob_;
    qsizetype offset_ = 0;
};

// Most significant byte first: 26 becomes 00 1A. BlobReader::u16() reverses it.
void appendU16(QByteArray& out, quint16 value) {
    char buffer[2];
    qToBigEndian(value, buffer);
    out.append(buffer, 2);
}

void appendU64(QByteArray& out, quint64 value) {
    char buffer[8];
    qToBigEndian(value, buffer);
    out.append(buffer, 8);
}

// Empty text is refused because an empty UUID is what marks a device bookmark; accepting one would
// turn a UUID blob into a bookmark for device 0.
bool isUuidText(const QByteArray& text) {
    if (text.isEmpty() || text.size() > Bookmark::maxUuidBytes) {
        return false;
    }
    for (const char c : text) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// The UUID alone decides when the bookmark has one, since a device number can pass to another
// disk. Without one, the found file system must lack a UUID too: a disk with a UUID does not match
// even under the same device number.
bool sameFileSystem(const FileSystemId& found, const FileSystemId& bookmarked) {
    if (!bookmarked.uuid.isEmpty()) {
        return found.uuid == bookmarked.uuid;
    }
    return found.uuid.isEmpty() && found.device == bookmarked.device;
}

// Expects a clean absolute path: "/media/Disk" gives "/media", "/media" gives "/", and "/" gives
// itself.
QString parentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

}  // namespace

BookmarkError::BookmarkError(Case errorCase, QString detail) : CaseError(errorCase), detail_(std::move(detail)) {
    // Called from the body because the base is constructed before detail_, which description()
    // needs for a malformed bookmark.
    describe();
}

BookmarkError BookmarkError::malformed(QString detail) {
    return BookmarkError(Case::malformed, std::move(detail));
}
BookmarkError BookmarkError::notFound(QString path) {
    return BookmarkError(Case::notFound, std::move(path));
}
BookmarkError BookmarkError::volumeNotMounted(QString path) {
    return BookmarkError(Case::volumeNotMounted, std::move(path));
}
BookmarkError BookmarkError::otherVolume(QString path) {
    return BookmarkError(Case::otherVolume, std::move(path));
}

QString BookmarkError::description() const {
    switch (kind()) {
    case Case::malformed:
        return QStringLiteral("The bookmark data is not valid (%1)").arg(detail_);
    case Case::notFound:
        return QStringLiteral("The folder no longer exists");
    case Case::volumeNotMounted:
        return QStringLiteral("The volume of the folder is not mounted");
    case Case::otherVolume:
        return QStringLiteral("A different volume is mounted at the folder's place");
    }
    return {};
}

bool isCleanAbsolutePath(const QString& path) {
    // cleanPath() works on the text alone, so symbolic links are not resolved here. "/a//b" cleans
    // to "/a/b", differs from its input and is refused.
    return path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0)) && QDir::cleanPath(path) == path;
}

// Relies on lengths that fit their fields: create() limits the path to 4096 bytes, within the u16,
// and the UUID to 64, within its single byte. A device number known beside a UUID is not written,
// so it comes back as 0.
QByteArray Bookmark::encoded() const {
    const QByteArray pathBytes = path.toUtf8();
    const QByteArray uuidBytes = fileSystem.uuid.toLatin1();
    QByteArray out(kMagic, kMagicSize);
    out.append(char(currentVersion));
    out.append(char(fileSystem.uuid.isEmpty() ? kKindDevice : kKindUuid));
    appendU16(out, quint16(pathBytes.size()));
    out.append(pathBytes);
    if (fileSystem.uuid.isEmpty()) {
        appendU64(out, quint64(fileSystem.device));
    } else {
        out.append(char(uuidBytes.size()));
        out.append(uuidBytes);
    }
    appendU64(out, quint64(inode));
    return out;
}

Bookmark Bookmark::decode(const QByteArray& blob) {
    BlobReader reader(blob);
    if (reader.bytes(kMagicSize) != QByteArray(kMagic, kMagicSize)) {
        throw BookmarkError::malformed(QStringLiteral("not a bookmark"));
    }
    const quint8 version = reader.u8();
    if (version != currentVersion) {
        throw BookmarkError::malformed(QStringLiteral("unsupported version %1").arg(version));
    }
    const quint8 kind = reader.u8();
    if (kind != kKindUuid && kind != kKindDevice) {
        throw BookmarkError::malformed(QStringLiteral("unknown file system kind %1").arg(kind));
    }
    const quint16 pathSize = reader.u16();
    if (pathSize == 0 || pathSize > maxPathBytes) {
        throw BookmarkError::malformed(QStringLiteral("path length %1").arg(pathSize));
    }
    const QByteArray pathBytes = reader.bytes(pathSize);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    Bookmark bookmark;
    // The conversion runs on assignment to the QString, so hasError() is asked afterwards.
    // Stateless makes a sequence cut off at the end an error instead of something kept for a next
    // call.
    bookmark.path = utf8.decode(pathBytes);
    if (utf8.hasError() || !isCleanAbsolutePath(bookmark.path)) {
        throw BookmarkError::malformed(QStringLiteral("path is not a clean absolute path"));
    }
    if (kind == kKindUuid) {
        // The inner call takes the length byte first, the outer one then that many bytes: 9, then
        // "1234-ABCD".
        const QByteArray uuid = reader.bytes(reader.u8());
        if (!isUuidText(uuid)) {
            throw BookmarkError::malformed(QStringLiteral("file system UUID"));
        }
        bookmark.fileSystem.uuid = QString::fromLatin1(uuid);
    } else {
        bookmark.fileSystem.device = dev_t(reader.u64());
    }
    bookmark.inode = ino_t(reader.u64());
    if (!reader.atEnd()) {
        throw BookmarkError::malformed(QStringLiteral("trailing bytes"));
    }
    return bookmark;
}

Bookmarks::Bookmarks(std::shared_ptr<const FileSystemLocator> locator) : locator_(std::move(locator)) {}

QByteArray Bookmarks::create(const QString& path) const {
    if (!isCleanAbsolutePath(path) || path.toUtf8().size() > Bookmark::maxPathBytes) {
        throw BookmarkError::malformed(QStringLiteral("path is not a clean absolute path"));
    }
    const std::optional<FileLocation> location = locator_->locate(path);
    if (!location) {
        throw BookmarkError::notFound(path);
    }
    Bookmark bookmark;
    bookmark.path = path;
    bookmark.fileSystem = location->fileSystem;
    if (!bookmark.fileSystem.uuid.isEmpty() && !isUuidText(bookmark.fileSystem.uuid.toLatin1())) {
        bookmark.fileSystem.uuid.clear();  // an odd link name; the device number still identifies it
    }
    bookmark.inode = location->inode;
    return bookmark.encoded();
}

bool Bookmarks::isMounted(const FileSystemId& id) const {
    return id.uuid.isEmpty() ? locator_->isDeviceMounted(id.device) : locator_->isUuidMounted(id.uuid);
}

Bookmarks::Resolved Bookmarks::resolve(const QByteArray& blob) const {
    const Bookmark bookmark = Bookmark::decode(blob);
    const std::optional<FileLocation> location = locator_->locate(bookmark.path);
    if (location && sameFileSystem(location->fileSystem, bookmark.fileSystem)) {
        return Resolved{bookmark.path, location->inode != bookmark.inode};
    }
    // A file system without a UUID gets a new device number when it is
    // mounted again; the same folder (inode) on one is taken as the same.
    if (location && bookmark.fileSystem.uuid.isEmpty() && location->fileSystem.uuid.isEmpty()
        && location->inode == bookmark.inode) {
        return Resolved{bookmark.path, true};
    }
    // Asked before the path's present file system is considered: while the bookmarked volume is
    // absent the answer is volumeNotMounted, whatever lies at the path. The errors below can
    // therefore assume that the volume is mounted.
    if (!isMounted(bookmark.fileSystem)) {
        throw BookmarkError::volumeNotMounted(bookmark.path);
    }
    if (location) {
        throw BookmarkError::otherVolume(bookmark.path);
    }
    // Missing: deleted from its volume when the nearest existing parent is on
    // it; otherwise the volume is mounted somewhere else.
    QString parent = bookmark.path;
    std::optional<FileLocation> parentLocation;
    // Climbs until something exists and ends at "/" at the latest. For a missing
    // /media/Disk/Photos it tries /media/Disk, then /media. A bookmark of "/" itself skips the
    // loop and ends as otherVolume.
    while (!parentLocation && parent != QLatin1String("/")) {
        parent = parentOf(parent);
        parentLocation = locator_->locate(parent);
    }
    if (parentLocation && sameFileSystem(parentLocation->fileSystem, bookmark.fileSystem)) {
        throw BookmarkError::notFound(bookmark.path);
    }
    throw BookmarkError::otherVolume(bookmark.path);
}

bool Bookmarks::startAccessing(const QString& path) {
    const std::optional<FileLocation> location = locator_->locate(path);
    if (!location || !location->isDirectory) {
        return false;
    }
    ++accessCounts_[path];
    return true;
}

void Bookmarks::stopAccessing(const QString& path) {
    const auto found = accessCounts_.find(path);
    if (found == accessCounts_.end()) {
        return;
    }
    // Dropping the entry at zero keeps the hash to open folders: two starts count down 2, 1, gone,
    // and a further stop returns above.
    if (--found.value() <= 0) {
        accessCounts_.erase(found);
    }
}

}  // namespace quillborn::platform
