#pragma once

#include "contract/engine_error_code.h"

#include <QString>

namespace quillborn::app {

// The Swedish text the user sees for a failure code.
QString localizedEngineErrorMessage(EngineErrorCode code);

}  // namespace quillborn::app
