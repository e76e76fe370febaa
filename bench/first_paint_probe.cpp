// Preloaded into the program by bench/first_paint.py: the first time a window's paint
// into its backing store ends (every control of the window drawn, pictures included), it
// writes one byte to the FIFO named by FIRST_PAINT_FIFO, so the harness can time the
// window's first paint from exec without the program's help.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QBackingStore>
#include <atomic>
#include <cstdlib>

void QBackingStore::endPaint() {
    using EndPaint = void (*)(QBackingStore*);
    static const auto next =
        reinterpret_cast<EndPaint>(dlsym(RTLD_NEXT, "_ZN13QBackingStore8endPaintEv"));
    next(this);
    static std::atomic<bool> told{false};
    if (told.exchange(true)) {
        return;
    }
    if (const char* fifo = std::getenv("FIRST_PAINT_FIFO")) {
        const int fd = open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            [[maybe_unused]] const auto written = write(fd, "p", 1);
            close(fd);
        }
    }
}
