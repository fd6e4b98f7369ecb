#pragma once

// The modes of the two settings the application sends the service as text:
// the backup schedule (setSchedule's `mode`) and what a Photos pass does with
// photos kept only in the cloud (the Photos settings' `icloudMode`). Both
// programs map the texts here and nowhere else; each text is its case name.

#include "contract/text_enum.h"

#include <optional>

namespace quillborn {

// When the service backs up on its own: on every change, or once a day or a
// week at the chosen hour.
enum class ScheduleMode { realtime, daily, weekly };

template <>
struct TextEnumTraits<ScheduleMode> {
    static constexpr std::array values{TextEnumValue{ScheduleMode::realtime, "realtime"},
                                       TextEnumValue{ScheduleMode::daily, "daily"},
                                       TextEnumValue{ScheduleMode::weekly, "weekly"}};
};

// download: a pass may fetch originals kept only in the cloud; skip: it
// leaves such photos out and touches no network for them.
enum class ICloudMode { download, skip };

template <>
struct TextEnumTraits<ICloudMode> {
    static constexpr std::array values{TextEnumValue{ICloudMode::download, "download"},
                                       TextEnumValue{ICloudMode::skip, "skip"}};
};

// Only the exact text "skip" skips: any other text, or none, downloads, so a
// mistyped setting never silently drops photos.
inline ICloudMode icloudModeFromText(const std::optional<QString>& text) {
    return text ? fromRawValue<ICloudMode>(*text).value_or(ICloudMode::download) : ICloudMode::download;
}

}  // namespace quillborn
