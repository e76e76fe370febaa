#pragma once
// Checks of the thread contracts that headers state. A header that says "main thread
// only" backs it at its entry points with VELORA_ASSERT_MAIN_THREAD(), which stops a
// debug build (the asan and tsan presets) called from any other thread; release builds
// compile it away.

#include <QCoreApplication>
#include <QThread>

namespace velora::service {

// True on the thread of the application object, and while there is none (nothing has a
// main thread yet).
inline bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

}  // namespace velora::service

#define VELORA_ASSERT_MAIN_THREAD() \
    Q_ASSERT_X(::velora::service::onMainThread(), Q_FUNC_INFO, "main thread only")
