#pragma once

#include "platform/updates/UpdateVersion.h"

#include <QString>
#include <QUrl>

// The newest release as the update feed describes it.
struct UpdateItem
{
    UpdateVersion version;  // compared with the running version
    QString displayVersion; // shown to the user and logged; printable text only
    QUrl releasePage;       // always https; "installing" opens it in the browser
    QString releaseNotes;   // plain text, may be empty
};
