#pragma once

// Descriptors set aside for the wake-ups of threads' event loops.
//
// Every thread Qt starts (pool threads, which end after 30 s idle and are
// started again later; the network manager's thread; host-name lookups; the
// keychain's and the bus's threads) makes an eventfd for its event
// dispatcher's wake-ups as it starts, and both of Qt's dispatchers, GLib's
// and its own, end the whole process when that fails. Out of descriptors,
// the service must fail the work that needed one, not die: so it keeps a few
// descriptors open on /dev/null, and its own eventfd (which Qt and GLib call
// through the dynamic linker, so this program's definition is the one they
// reach) hands one of them over when the system refuses.
//
// While reserve descriptors last, no thread start ends the process; a run
// short of descriptors meanwhile fails where its own opens fail, with the
// system's text. The reserve fills up again as later wake-ups are made.

namespace quillborn {

// Descriptors kept: a run short of descriptors can still start its walk,
// hashing and transfer threads and the pools' replacements of expired
// threads, with room for a second run, before anything else gives one back.
inline constexpr int kWakeUpReserve = 16;

// Opens the reserve; in main, before any thread starts. The descriptors are
// close-on-exec, so no child process inherits them.
void keepWakeUpReserve();

// How many reserve descriptors are held now.
int wakeUpReserveLeft();

}  // namespace quillborn
