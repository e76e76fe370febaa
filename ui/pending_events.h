#pragma once
// Re-entrant event processing, on purpose.
//
// The window's handlers let pending events run in the middle of their work: the new
// panel paints before a blocking fetch, the play button shows its new face before the
// stream starts, the window keeps answering while a request waits (HttpClient's pump). Any handler,
// timer or status report can run inside this call, this very handler included. So a caller finishes
// the state the others may read before it calls, and reads nothing afterwards that it expects
// unchanged. This is the only way the window processes events re-entrantly; nothing else may.
//
// Thread: main thread only.

#include <QCoreApplication>

namespace velora::ui {

inline void processPendingEvents() {
    QCoreApplication::processEvents();
}

}  // namespace velora::ui
