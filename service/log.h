#pragma once
// The logging categories of the service library, all quiet below warnings unless switched on
// (QT_LOGGING_RULES).

#include <QLoggingCategory>

// velora.http: connections and network failures of the HTTP client
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
