#pragma once

#include "core/cancellation.h"
#include "core/cancellation_outcome.h"

#include <QString>
#include <exception>

namespace quillborn {

// The description text of an error a restore may meet: the download, API,
// HTTP, restore engine and file-system errors by their own descriptions,
// anything else by what().
QString restoreErrorText(const std::exception_ptr& error);

}  // namespace quillborn
