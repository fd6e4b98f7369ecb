#pragma once

#include "api/file_list.h"

#include <QByteArray>

namespace quillborn::testing {

// The file list read through QJsonDocument, record by record: the reference
// the on-demand decoder must agree with, failure texts included.
BackupFilelistResponse readFileListWithQJson(const QByteArray& bytes);

}  // namespace quillborn::testing
