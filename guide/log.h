#pragma once
// The logging categories of the feed library, all quiet below warnings unless switched on
// (QT_LOGGING_RULES).

#include <QLoggingCategory>

// velora.guide: feeds that cannot be read
Q_DECLARE_LOGGING_CATEGORY(lcGuide)
