#pragma once
// The status reports that playback runs send to the window through the main-thread
// channel. WM_PLAYER_STATUS (1125) names that kind of report; the codes below say what
// each one carries.

#include <QByteArray>

namespace velora::playback {

inline constexpr int WM_PLAYER_STATUS = 1125;

enum PlayerStatusCode : int {
    STATUS_CONNECTING = 0,
    STATUS_NO_CONNECTION = 1,  // value: why (a playback::ConnectionProblem)
    STATUS_BUFFERING = 2,
    STATUS_STATION_NAME = 3,
    STATUS_BITRATE = 4,
    STATUS_TITLE = 7,
    STATUS_SERVER_TEXT = 8,
};

// One report: a code and either an integer or a text (8-bit, copied from the sender).
struct PlayerStatus {
    int code = 0;
    int value = 0;
    QByteArray text;
};

}  // namespace velora::playback
