/*
 * Connects the updater to the real desktop; the focus, browser and window functions are only
 * stored here and run when called.
 */
#include "platform/updates/UpdaterEnvironment.h"

#include "platform/time/SystemClock.h"
#include "platform/updates/UpdateWindow.h"

#include <QDesktopServices>
#include <QGuiApplication>

#ifndef DROPKILN_UPDATE_FEED_URL
#define DROPKILN_UPDATE_FEED_URL ""
#endif

// StrictMode turns a malformed feed address into an invalid URL, which the updater treats as
// updates being off.
UpdaterEnvironment::UpdaterEnvironment(UserDefaults &store)
    : defaults(&store)
    , feedUrl(QUrl(QStringLiteral(DROPKILN_UPDATE_FEED_URL), QUrl::StrictMode))
    , currentVersion(QStringLiteral(DROPKILN_VERSION))
    , clock(std::make_shared<SystemClock>())
    , applicationInFocus([] { return QGuiApplication::focusWindow() != nullptr; })
    , openReleasePage([](const QUrl &page) { QDesktopServices::openUrl(page); })
    , makePresenter([] { return std::make_unique<UpdateWindow>(); })
{}
