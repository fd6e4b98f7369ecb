#pragma once

#include <QString>
#include <exception>

namespace quillborn {

// The printed form of a caught error, as replies and state records carry it:
// the error type's own description where it has one, what() otherwise.
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);

}  // namespace quillborn
