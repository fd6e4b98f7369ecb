#pragma once

// Whether the process can still open a few descriptors. Every new thread's
// event dispatcher needs one for its wake-ups, and Qt (with GLib's dispatcher
// or its own) ends the whole process when it cannot get it. Work that is
// about to start threads (a backup run, a network session's first request)
// asks first and fails with the system's text instead.

#include <QString>
#include <optional>

namespace quillborn {

// Headroom asked for before work that may start a thread or two: the
// dispatcher's own descriptor, with room for what runs beside it meanwhile.
inline constexpr int kThreadHeadroom = 8;
// Headroom a backup or restore run needs free before it starts: its walk, its
// transfers' connections, the threads that do both, and zip's pipes. Below
// this the run is refused at once with the system's text instead of failing
// part-way, where a thread without a descriptor would end the whole service.
inline constexpr int kRunHeadroom = 64;

// Empty when `count` more descriptors can be opened now (each is opened and
// closed again); else the system's text for the failure ("Too many open files").
std::optional<QString> descriptorShortage(int count);

}  // namespace quillborn
