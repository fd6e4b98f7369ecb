#pragma once

// What a restore needs of the state database, and nothing more: the path
// translations a backup's sidecar brings in and the ones read back to give
// files their original names, and the user settings (the Photos restore's
// remembered folder). The restore side owns this list; StateDB implements it.
// (It lives here, below the restore side, because StateDB must name it.)

#include "persistence/state_records.h"
#include "persistence/user_settings_store.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

namespace quillborn {

class RestoreStore : public virtual UserSettingsStore {
public:
    virtual QCoro::Task<void> importTranslations(QList<PathTranslation> translations) = 0;
    virtual QCoro::Task<QList<PathTranslation>> allPathTranslations(QString clientId) = 0;

protected:
    ~RestoreStore() = default;
};

}  // namespace quillborn
