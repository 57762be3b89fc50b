#pragma once

#include "platform/time/Clock.h"
#include "platform/updates/UpdatePresenter.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class UserDefaults;

// Everything the update framework takes from its surroundings. The constructor fills in the
// real thing for each (the feed address fixed at build time, the running version, the
// system clock, the focus of the application's windows, the browser, the update window);
// tests replace what they need.
struct UpdaterEnvironment
{
    // defaults keeps the framework's own settings; it must outlive the framework.
    explicit UpdaterEnvironment(UserDefaults &defaults);

    UserDefaults *defaults;
    QUrl feedUrl;           // empty: updates are off
    QString currentVersion; // dotted decimal, compared with the feed's version
    std::shared_ptr<Clock> clock;
    std::function<bool()> applicationInFocus;
    std::function<void(const QUrl &)> openReleasePage;
    std::function<std::unique_ptr<UpdatePresenter>()> makePresenter;

    qint64 maximumFeedBytes = 64 * 1024;
    std::chrono::milliseconds fetchTimeout{30'000};
    // The first scheduled check after start never comes sooner than this.
    std::chrono::milliseconds firstCheckDelay{60'000};
};
