#pragma once
// Why a station cannot be played, as far as the listener can do something with it: told
// by a run with its "no connection" report (the report's value), shown by the desktop's
// media controls once a station has failed several times in a row.
//
// Pure functions; any thread.

#include <QString>

#include "audio/stream_engine.h"

namespace velora::playback {

enum class ConnectionProblem : int {
    Unknown = 0,  // a stream that broke off, or nothing more is known
    Unreachable,  // no connection, or no answer in time
    Refused,      // the server answered with an error status
    WebPage,      // the address holds a web page
    Format,       // an answer in a format that does not play
};

// From the engine's error after both formats were tried, and the connection texts the
// creation reported (NUL-separated lines ending in an empty one; null when none came).
ConnectionProblem connectionProblem(audio::Error error, const char* texts);

// What the media controls show: "Bağlantı Yok" and the reason.
QString connectionProblemText(ConnectionProblem problem);

// Failed attempts in a row after which the media controls say the station cannot play.
inline constexpr int kFailuresBeforeProblemShows = 5;

}  // namespace velora::playback
