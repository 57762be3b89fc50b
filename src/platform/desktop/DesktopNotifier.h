#pragma once

#include <QString>
#include <QUrl>

// Tells the user something where nothing of the application's own is in view: a desktop
// notification. Main thread only.
class DesktopNotifier
{
public:
    struct Notice
    {
        QString summary;
        QString body; // may be empty
        QUrl folder;  // offered as "Open output folder" where the desktop allows; may be empty
    };

    virtual ~DesktopNotifier() = default;
    virtual void notify(const Notice &notice) = 0;
};
