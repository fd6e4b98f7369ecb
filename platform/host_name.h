#pragma once

// The name this computer shows to people: the pretty host name set in the
// desktop's settings (systemd-hostnamed), else the network host name.

#include <QString>

namespace quillborn::platform {

class HostNameSource {
public:
    virtual ~HostNameSource() = default;
    // May be empty when the system has no name at all.
    virtual QString computerName() const = 0;
};

class SystemHostName final : public HostNameSource {
public:
    QString computerName() const override;
};

}  // namespace quillborn::platform
