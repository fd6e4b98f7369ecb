#pragma once

#include "core/log.h"

#include <QString>
#include <exception>

namespace quillborn {

// The one logger of every engine (backup and, later, restore).
const log::Logger& engineLog();

// The text form of an error as the engine stores, logs and reports it: the
// description of our own error types, what() of anything else. Any URL in it
// loses its user info, query and fragment, so an upload session's address
// never ends up in a stored failure text or a log line.
QString engineErrorText(const std::exception_ptr& error);

// Strips user info, query and fragment from every URL in `text`.
QString withoutUrlSecrets(const QString& text);

}  // namespace quillborn
