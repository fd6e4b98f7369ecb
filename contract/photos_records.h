/*
 * Plain value records about photo settings, library status and restore previews. Each one lists
 * its keys and members in fields(), which the record codec uses both to write and to read it, so a
 * member left out of that list is neither sent nor received. Equality is memberwise and does not
 * depend on the list.
 */
#pragma once

// The Photos records that responses carry.

#include "contract/record_codec.h"
#include "contract/setting_modes.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <tuple>

namespace quillborn {

// The mode is kept as text because an enum member would make decoding throw on a text it does not
// know. All four keys are required on decoding, so the defaults matter only to code that builds a
// record itself.
struct PhotosSettingsDTO {
    bool enabled = false;
    bool includeHidden = false;
    bool includeShared = false;
    // The text of an ICloudMode; only "skip" skips cloud-only photos, any other text downloads.
    QString icloudMode = rawValue(ICloudMode::download);

    bool skipsCloudOnly() const { return icloudModeFromText(icloudMode) == ICloudMode::skip; }

    static constexpr auto fields() {
        return std::tuple{field("enabled", &PhotosSettingsDTO::enabled),
                          field("includeHidden", &PhotosSettingsDTO::includeHidden),
                          field("includeShared", &PhotosSettingsDTO::includeShared),
                          field("icloudMode", &PhotosSettingsDTO::icloudMode)};
    }
    friend bool operator==(const PhotosSettingsDTO&, const PhotosSettingsDTO&) = default;
};

struct PhotosStatusDTO {
    qint64 totalAssets = 0;
    qint64 footprintBytes = 0;
    // Without a value the key is left out, and a missing key or a null reads back as no value. An
    // invalid date held here makes encoding throw.
    std::optional<QDateTime> lastRunAt{};

    static constexpr auto fields() {
        return std::tuple{field("totalAssets", &PhotosStatusDTO::totalAssets),
                          field("footprintBytes", &PhotosStatusDTO::footprintBytes),
                          field("lastRunAt", &PhotosStatusDTO::lastRunAt)};
    }
    friend bool operator==(const PhotosStatusDTO&, const PhotosStatusDTO&) = default;
};

// One album of a restore preview; its identity is its title.
struct PhotoAlbumSummaryDTO {
    QString title{};
    qint64 count = 0;

    // Refers to the member itself, so it must not outlive the record. Albums titled alike share an
    // identity but are unequal when their counts differ.
    const QString& identity() const { return title; }

    static constexpr auto fields() {
        return std::tuple{field("title", &PhotoAlbumSummaryDTO::title), field("count", &PhotoAlbumSummaryDTO::count)};
    }
    friend bool operator==(const PhotoAlbumSummaryDTO&, const PhotoAlbumSummaryDTO&) = default;
};

struct PhotosRestorePreviewDTO {
    qint64 totalAssets = 0;
    qint64 footprintBytes = 0;
    QList<PhotoAlbumSummaryDTO> albums{};  // most members first, equal counts by title

    static constexpr auto fields() {
        return std::tuple{field("totalAssets", &PhotosRestorePreviewDTO::totalAssets),
                          field("footprintBytes", &PhotosRestorePreviewDTO::footprintBytes),
                          field("albums", &PhotosRestorePreviewDTO::albums)};
    }
    // Albums are compared by position, so the same albums in another order make a different
    // preview. Nothing here sorts them; whoever fills the list has to.
    friend bool operator==(const PhotosRestorePreviewDTO&, const PhotosRestorePreviewDTO&) = default;
};

}  // namespace quillborn
