/*
 * Gets the capture date and pixel size of one image file. exiv2 is asked first, with its
 * exceptions caught here, and its date text goes through parseExifDate(), which turns it into UTC.
 * Qt's image reader then fills in the size if exiv2 gave none.
 */
#include "platform/photo_exif.h"

#include <exiv2/exiv2.hpp>

#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QTimeZone>
#include <mutex>

namespace quillborn::platform {

namespace {

// The log level is global to the process, and call_once lets several threads read metadata at the
// same time.
void muteExiv2Once() {
    static std::once_flag once;
    // exiv2 writes its warnings to stderr; a bad file is just a file without a date.
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// A missing tag gives an empty string, which parseExifDate() turns into no date or no offset.
QString exifText(const Exiv2::ExifData& exif, const char* key) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end()) {
        return {};
    }
    return QString::fromStdString(found->toString()).trimmed();
}

}  // namespace

std::optional<QDateTime> parseExifDate(const QString& text, const QString& offset) {
    static const QRegularExpression form(QStringLiteral(R"(^(\d{4}):(\d{2}):(\d{2}) (\d{2}):(\d{2}):(\d{2}))"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks digits only: "0000:00:00 00:00:00" and "2024:02:30 10:00:00" both match
    // it and are turned away here.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    static const QRegularExpression offsetForm(QStringLiteral(R"(^([+-])(\d{2}):(\d{2})$)"));
    const QRegularExpressionMatch offsetMatch = offsetForm.match(offset.trimmed());
    if (offsetMatch.hasMatch()) {
        const int sign = offsetMatch.captured(1) == QLatin1String("-") ? -1 : 1;
        // "-03:30" gives -(3 * 3600 + 30 * 60) = -12600 seconds, so 10:20:30 becomes 13:50:30 UTC.
        // An offset in another form falls through to local time.
        const int seconds = sign * (offsetMatch.captured(2).toInt() * 3600 + offsetMatch.captured(3).toInt() * 60);
        return QDateTime(date, time, QTimeZone(seconds)).toUTC();
    }
    return QDateTime(date, time, Qt::LocalTime).toUTC();
}

PhotoFileMetadata readPhotoFileMetadata(const QString& path) {
    muteExiv2Once();
    PhotoFileMetadata metadata;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (image.get() != nullptr) {
            image->readMetadata();
            const Exiv2::ExifData& exif = image->exifData();
            metadata.captureDate = parseExifDate(exifText(exif, "Exif.Photo.DateTimeOriginal"),
                                                 exifText(exif, "Exif.Photo.OffsetTimeOriginal"));
            // Each date tag is read with its own offset tag; mixing the pairs could shift the
            // time.
            if (!metadata.captureDate) {
                metadata.captureDate =
                    parseExifDate(exifText(exif, "Exif.Image.DateTime"), exifText(exif, "Exif.Photo.OffsetTime"));
            }
            metadata.pixelWidth = image->pixelWidth();
            metadata.pixelHeight = image->pixelHeight();
        }
    } catch (const std::exception&) {
        // Not an image exiv2 knows, or a damaged one.
    }
    // Also reached after an exception, when a date already found is kept. If either side is
    // missing, both are replaced, and an unreadable size becomes 0 by 0 instead of Qt's -1 by -1.
    if (metadata.pixelWidth <= 0 || metadata.pixelHeight <= 0) {
        const QSize size = QImageReader(path).size();
        metadata.pixelWidth = size.isValid() ? size.width() : 0;
        metadata.pixelHeight = size.isValid() ? size.height() : 0;
    }
    return metadata;
}

}  // namespace quillborn::platform
