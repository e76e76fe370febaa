/*
 * Defines the HTTP client's category, which logs warnings and above by default.
 */
#include "service/log.h"

Q_LOGGING_CATEGORY(lcHttp, "velora.http", QtWarningMsg)
