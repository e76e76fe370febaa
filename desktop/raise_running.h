#pragma once
// A second start brings the running player's window forward: it asks the player's media
// service on the session bus to raise itself.
//
// Thread: main thread only.

#include <QDBusConnection>

namespace velora::desktop {

// Asks the player of process `pid` (0: whichever holds the player's name) to raise its
// window. Waits briefly for the answer; without a bus or such a player, does nothing.
// True when the player was asked and answered.
bool raiseRunningPlayer(QDBusConnection bus, qint64 pid);

}  // namespace velora::desktop
