#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>
#include <memory>

namespace velora {

// Marks a running instance of the program under its instance name, in a folder of the
// user's own (so other users on the machine are never refused). Held until release(),
// destruction or the end of the process; the lock of a process that died is taken over,
// a live holder's never.
//
// Thread: main thread only.
class InstanceLock {
public:
    InstanceLock(const QString& folder, const QString& instanceName);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The user's runtime folder (XDG_RUNTIME_DIR when it is the user's own, else a private
    // folder Qt makes for the user).
    static QString userFolder();

    // False when another live process holds the name.
    bool acquire();
    // The process that holds the name, as its lock says; 0 when unknown.
    qint64 holderPid() const;
    // Gives the name up; harmless when not held. Call it before any way out that skips
    // destructors (std::_Exit).
    void release();
    // While held, SIGTERM, SIGINT and SIGHUP remove the lock and the folders registered
    // with exit_cleanup, and end the process with code 0 instead of leaving them behind.
    // Installed for the process: one lock only.
    void releaseOnSignals();

private:
    std::unique_ptr<QLockFile> m_lock;
    QByteArray m_path;  // the lock file in local encoding, for the signal handler
};

}  // namespace velora
