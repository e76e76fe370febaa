/*
 * Defines the guide's category with warnings and above enabled by default.
 */
#include "guide/log.h"

Q_LOGGING_CATEGORY(lcGuide, "velora.guide", QtWarningMsg)
