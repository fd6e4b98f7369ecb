#pragma once

#include <QStringList>

namespace quillborn {

// The program's command line. Normally empty: the installed layout needs
// none. Tests and the demo use the options.
//   --allow-peer PATH        also trust this program as a client (repeatable)
//   --network-always-connected   treat the network as reachable (containers)
struct DaemonOptions {
    QStringList allowedPeers;
    bool networkAlwaysConnected = false;
    QString error;  // set when the command line could not be read

    static DaemonOptions parse(const QStringList& arguments);
};

}  // namespace quillborn
