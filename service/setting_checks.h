#pragma once

// The numbers a settings command may carry (contract/setting_ranges.h). A
// command with one outside its range is refused as a whole, with a failure
// answer that names it, before any of it is applied: the application sends
// only values inside, so anything else is a damaged or foreign message, and
// guessing what it meant could set a schedule nobody chose.

#include "contract/engine_command.h"

#include <QString>
#include <optional>

namespace quillborn {

// The failure text for a settings command out of range; none for any other.
std::optional<QString> settingOutOfRange(const EngineCommand& command);

}  // namespace quillborn
