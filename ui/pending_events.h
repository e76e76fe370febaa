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
// Work that a playback run waits for (MainThreadChannel) runs alone: inside it this does
// nothing, so a run's step never takes up a timer, a request, another step or the
// listener's input in its middle, and the run waits for that step alone.
//
// Thread: main thread only.

#include <QCoreApplication>

#include "playback/main_thread_channel.h"

namespace velora::ui {

inline void processPendingEvents() {
    if (playback::MainThreadChannel::runningWork()) {
        return;
    }
    QCoreApplication::processEvents();
}

}  // namespace velora::ui
