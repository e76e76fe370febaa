/*
 * Defines the cover library's logging category.
 */
#include "cover/log.h"

Q_LOGGING_CATEGORY(lcCover, "velora.cover", QtWarningMsg)
