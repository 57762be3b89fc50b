/*
 * Defines the logging categories with QtWarningMsg as their default threshold: debug and info
 * messages stay silent until a logging rule enables them, while warnings and critical messages get
 * through without one.
 */
#include "platform/logging/LogCategories.h"

Q_LOGGING_CATEGORY(lcImaging, "app.dropkiln.Dropkiln.imaging", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEngine, "app.dropkiln.Dropkiln.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "app.dropkiln.Dropkiln.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcJobs, "app.dropkiln.Dropkiln.jobs", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShell, "app.dropkiln.Dropkiln.shell", QtWarningMsg)
Q_LOGGING_CATEGORY(lcIntake, "app.dropkiln.Dropkiln.intake", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUi, "app.dropkiln.Dropkiln.ui", QtWarningMsg)
Q_LOGGING_CATEGORY(lcX11, "app.dropkiln.Dropkiln.x11", QtWarningMsg)
