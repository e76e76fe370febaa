#pragma once
// The logging categories of the cover library, all quiet below warnings unless switched on
// (QT_LOGGING_RULES).

#include <QLoggingCategory>

// velora.cover: what each lookup found or why it gave up
Q_DECLARE_LOGGING_CATEGORY(lcCover)
