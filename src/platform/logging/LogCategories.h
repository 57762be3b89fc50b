#pragma once

#include <QLoggingCategory>

// One category per room, all under the application id, so that a person can switch on
// what they need to diagnose, e.g.
//     QT_LOGGING_RULES='app.dropkiln.Dropkiln.x11.debug=true' dropkiln
// Failures that the user is not shown (a settings write, an unexpected job failure) are
// logged here as warnings.
Q_DECLARE_LOGGING_CATEGORY(lcImaging)
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcJobs)
Q_DECLARE_LOGGING_CATEGORY(lcShell)
Q_DECLARE_LOGGING_CATEGORY(lcIntake)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcX11)
