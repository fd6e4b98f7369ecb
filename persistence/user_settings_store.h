#pragma once

// The user settings of the state database as one narrow view: keys and text
// values. The consumers' views of the state database share it (virtually),
// so that helpers reading one setting take any of them.

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

namespace quillborn {

class UserSettingsStore {
public:
    virtual QCoro::Task<std::optional<QString>> userSetting(QString key) = 0;
    virtual QCoro::Task<void> setUserSetting(QString key, QString value) = 0;

protected:
    ~UserSettingsStore() = default;
};

}  // namespace quillborn
