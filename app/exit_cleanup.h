#pragma once
// Private folders of the process that go with it on every way out: the ends that skip
// destructors (std::_Exit) and the signals that end the process (InstanceLock).
//
// Thread: removeOnExit and removeNow on the main thread; removeFromSignalHandler only
// makes async-signal-safe calls.

#include <QString>

namespace velora::exit_cleanup {

// Registers a folder whose files, and then the folder itself, are removed at the end (at
// most four folders; the folder holds files only).
void removeOnExit(const QString& folder);
// Removes every registered folder now; call before std::_Exit.
void removeNow();
// The same for a signal handler.
void removeFromSignalHandler();

}  // namespace velora::exit_cleanup
