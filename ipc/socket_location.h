#pragma once

#include <QString>

namespace quillborn::ipc {

// $XDG_RUNTIME_DIR/<name>; empty when the variable is unset (no per-user
// runtime folder: we do not fall back to a shared /tmp).
QString socketPathInRuntimeDir(const QString& name);

// Creates the socket's folder with mode 0700 when missing; an existing one
// must belong to us and is narrowed to 0700. False (with the reason) when
// the folder cannot be made private.
bool preparePrivateFolder(const QString& folder, QString* error);

// The listening socket systemd passed us (LISTEN_PID/LISTEN_FDS), or -1.
// Clears the variables so that child processes do not take it for theirs.
int takeActivatedSocket();

}  // namespace quillborn::ipc
