#include "app/exit_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace velora::exit_cleanup {
namespace {

constexpr int kMaxFolders = 4;
constexpr std::size_t kMaxPath = 4096;

// Written once per folder before it is counted, so a signal handler reads only complete
// paths.
char g_folders[kMaxFolders][kMaxPath];
std::atomic<int> g_count{0};

// Removes the files of `folder` and the folder, with system calls only (no allocation,
// no locks): getdents64 lists the entries where readdir may not be called.
void removeFolderRaw(const char* folder) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char entries[4096];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, entries, sizeof entries);
            if (n <= 0) {
                break;
            }
            for (long at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
                    ::unlinkat(fd, name, 0);
                }
                at += entry->d_reclen;
            }
        }
        ::close(fd);
    }
    ::rmdir(folder);
}

}  // namespace

void removeOnExit(const QString& folder) {
    const int index = g_count.load();
    const QByteArray path = QFile::encodeName(folder);
    if (index >= kMaxFolders || folder.isEmpty() ||
        static_cast<std::size_t>(path.size()) >= kMaxPath) {
        return;
    }
    std::memcpy(g_folders[index], path.constData(), static_cast<std::size_t>(path.size()) + 1);
    g_count.store(index + 1);
}

void removeNow() {
    const int count = g_count.exchange(0);
    for (int i = 0; i < count; ++i) {
        QDir(QFile::decodeName(g_folders[i])).removeRecursively();
    }
}

void removeFromSignalHandler() {
    const int count = g_count.exchange(0);
    for (int i = 0; i < count; ++i) {
        removeFolderRaw(g_folders[i]);
    }
}

}  // namespace velora::exit_cleanup
