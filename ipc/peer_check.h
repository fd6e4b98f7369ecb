#pragma once

// Who is at the other end of a local socket, and whether we talk to it.
// This stands in for code signing: the peer must run as our user and be one
// of the programs we were configured to trust (the installed application or
// service; tests configure their own test program).
//
// The kernel's SO_PEERCRED gives the peer's pid and uid as they were when it
// connected; the program is read from /proc/<pid>/exe right after.

#include <sys/types.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace quillborn::ipc {

struct PeerIdentity {
    pid_t pid = 0;
    uid_t uid = 0;
    QString executable;  // canonical path of the peer's program; empty when unreadable
};

struct PeerPolicy {
    uid_t uid = ::getuid();
    QStringList allowedPrograms;  // paths; compared after resolving links

    // Our own uid and the given programs.
    static PeerPolicy forPrograms(QStringList programs);
};

// The identity of the peer of a connected AF_UNIX socket, or nothing when
// the kernel will not say.
std::optional<PeerIdentity> identifyPeer(qintptr socketDescriptor);

// Empty when the peer passes; otherwise why it was refused (for the log).
std::optional<QString> refusalReason(const std::optional<PeerIdentity>& peer, const PeerPolicy& policy);

}  // namespace quillborn::ipc
