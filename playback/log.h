#pragma once
// The logging categories of station playback, all quiet below warnings unless switched on
// (QT_LOGGING_RULES).

#include <QLoggingCategory>

// velora.playback: station runs: opening, buffering, giving up
Q_DECLARE_LOGGING_CATEGORY(lcPlayback)
