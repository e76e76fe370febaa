/*
 * Defines the playback logging category, showing warnings and above by default.
 */
#include "playback/log.h"

Q_LOGGING_CATEGORY(lcPlayback, "velora.playback", QtWarningMsg)
