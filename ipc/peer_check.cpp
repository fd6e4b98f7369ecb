#include "ipc/peer_check.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <QFileInfo>

namespace quillborn::ipc {

PeerPolicy PeerPolicy::forPrograms(QStringList programs) {
    PeerPolicy policy;
    policy.allowedPrograms = std::move(programs);
    return policy;
}

std::optional<PeerIdentity> identifyPeer(qintptr socketDescriptor) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof(credentials) || credentials.pid <= 0) {
        return std::nullopt;
    }
    PeerIdentity peer{credentials.pid, credentials.uid, {}};
    // A program replaced on disk reads as "<path> (deleted)"; it then matches
    // nothing, which is what we want.
    peer.executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(credentials.pid)).symLinkTarget();
    return peer;
}

std::optional<QString> refusalReason(const std::optional<PeerIdentity>& peer, const PeerPolicy& policy) {
    if (!peer) {
        return QStringLiteral("peer credentials unavailable");
    }
    if (peer->uid != policy.uid) {
        return QStringLiteral("peer uid %1 is not ours (%2)").arg(peer->uid).arg(policy.uid);
    }
    if (peer->executable.isEmpty()) {
        return QStringLiteral("program of pid %1 unreadable").arg(peer->pid);
    }
    for (const QString& allowed : policy.allowedPrograms) {
        const QString canonical = QFileInfo(allowed).canonicalFilePath();
        if (!canonical.isEmpty() && canonical == peer->executable) {
            return std::nullopt;
        }
    }
    return QStringLiteral("program %1 of pid %2 is not allowed").arg(peer->executable).arg(peer->pid);
}

}  // namespace quillborn::ipc
