/*
 * Defines the window's five logging categories under the velora.ui names that logging rules select
 * them by.
 */
#include "ui/log.h"

Q_LOGGING_CATEGORY(lcUiStartup, "velora.ui.startup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUiCover, "velora.ui.cover", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUiGuide, "velora.ui.guide", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUiHtmlView, "velora.ui.htmlview", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUiDesktop, "velora.ui.desktop", QtWarningMsg)
