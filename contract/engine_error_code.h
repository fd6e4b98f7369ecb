#pragma once

// The machine-readable reason of a failure the service reports. Travels as
// the optional `code` text of a failure response and as the `errorCode` field
// of run-state records; the application words failures by it.

#include "contract/text_enum.h"

namespace quillborn {

enum class EngineErrorCode {
    outOfRemoteSpace,
    serverUnreachable,
    unauthorized,
    networkOffline,
    malformedServerResponse,
    localFileError,
    localStorageFull,
    cancelled,
    unknown,
    backupInProgress,   // a start refused because a backup holds the run lock
    restoreInProgress,  // a start refused because a restore is running
};

template <>
struct TextEnumTraits<EngineErrorCode> {
    static constexpr std::array values{
        TextEnumValue{EngineErrorCode::outOfRemoteSpace, "outOfRemoteSpace"},
        TextEnumValue{EngineErrorCode::serverUnreachable, "serverUnreachable"},
        TextEnumValue{EngineErrorCode::unauthorized, "unauthorized"},
        TextEnumValue{EngineErrorCode::networkOffline, "networkOffline"},
        TextEnumValue{EngineErrorCode::malformedServerResponse, "malformedServerResponse"},
        TextEnumValue{EngineErrorCode::localFileError, "localFileError"},
        TextEnumValue{EngineErrorCode::localStorageFull, "localStorageFull"},
        TextEnumValue{EngineErrorCode::cancelled, "cancelled"},
        TextEnumValue{EngineErrorCode::unknown, "unknown"},
        TextEnumValue{EngineErrorCode::backupInProgress, "backupInProgress"},
        TextEnumValue{EngineErrorCode::restoreInProgress, "restoreInProgress"},
    };
};

// The grade of one line of service log text carried by a logLine event.
enum class LogLevel { debug, info, warning, error };

template <>
struct TextEnumTraits<LogLevel> {
    static constexpr std::array values{
        TextEnumValue{LogLevel::debug, "debug"},
        TextEnumValue{LogLevel::info, "info"},
        TextEnumValue{LogLevel::warning, "warning"},
        TextEnumValue{LogLevel::error, "error"},
    };
};

}  // namespace quillborn
