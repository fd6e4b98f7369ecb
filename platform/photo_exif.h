#pragma once

// What the folder library reads from an image file's metadata (exiv2).

#include <QDateTime>
#include <QString>
#include <optional>

namespace quillborn::platform {

struct PhotoFileMetadata {
    std::optional<QDateTime> captureDate;  // EXIF original date, else the EXIF image date
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
};

// Never throws: a file exiv2 cannot read gives no date and the pixel size
// from the image header, when Qt can read it.
PhotoFileMetadata readPhotoFileMetadata(const QString& path);

// "2024:05:01 10:20:30" (EXIF's form) with an optional "+02:00" offset; local
// time when there is no offset. Nothing for a malformed or blank date.
std::optional<QDateTime> parseExifDate(const QString& text, const QString& offset = {});

}  // namespace quillborn::platform
