#pragma once
// The logging categories of the window, all quiet below warnings unless switched on
// (QT_LOGGING_RULES).

#include <QLoggingCategory>

// velora.ui.startup: the directory handshake and the station list
Q_DECLARE_LOGGING_CATEGORY(lcUiStartup)
// velora.ui.cover: the picture placed in Image3
Q_DECLARE_LOGGING_CATEGORY(lcUiCover)
// velora.ui.guide: feed fetches and detail pages the panels could not show
Q_DECLARE_LOGGING_CATEGORY(lcUiGuide)
// velora.ui.htmlview: pages and pictures of the HTML view
Q_DECLARE_LOGGING_CATEGORY(lcUiHtmlView)
// velora.ui.desktop: the window raised, the tray icon, the station menu
Q_DECLARE_LOGGING_CATEGORY(lcUiDesktop)
