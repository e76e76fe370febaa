#include "app/instance_lock.h"

#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <csignal>

#include "app/exit_cleanup.h"

namespace velora {

qint64 InstanceLock::holderPid() const {
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock || !m_lock->getLockInfo(&pid, &host, &application)) {
        return 0;
    }
    return pid;
}

namespace {

// The lock file of the instance holding the name in this process, for the signal handler.
const char* g_signalPath = nullptr;

extern "C" void removeLockAndEnd(int) {
    // Async-signal-safe calls only.
    if (g_signalPath != nullptr) {
        ::unlink(g_signalPath);
    }
    exit_cleanup::removeFromSignalHandler();
    ::_exit(0);
}

}  // namespace

InstanceLock::InstanceLock(const QString& folder, const QString& instanceName) {
    const QString path =
        QDir(folder).filePath(QStringLiteral("velora-instance-") + instanceName + ".lock");
    m_path = QFile::encodeName(path);
    m_lock = std::make_unique<QLockFile>(path);
    // Never stale by age: only a dead holder gives the name up.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() {
    release();
}

QString InstanceLock::userFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool InstanceLock::acquire() {
    return m_lock->tryLock(0);
}

void InstanceLock::release() {
    if (g_signalPath == m_path.constData()) {
        g_signalPath = nullptr;
    }
    m_lock->unlock();
}

void InstanceLock::releaseOnSignals() {
    g_signalPath = m_path.constData();
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        std::signal(s, removeLockAndEnd);
    }
}

}  // namespace velora
