#pragma once

#include "platform/updates/UpdateChoice.h"
#include "platform/updates/UpdateItem.h"

#include <QString>

#include <functional>

// The one window through which the standard user driver talks to the user. UpdateWindow
// is the real one; the driver's decisions never depend on how it looks.
class UpdatePresenter
{
public:
    struct Handlers
    {
        std::function<void(UpdateChoice)> choice; // a button for a found update; the window
                                                  // then closes
        std::function<void()> closed;             // the shown window went away, by any means
    };

    virtual ~UpdatePresenter() = default;

    virtual void setHandlers(Handlers handlers) = 0;

    // Each replaces what the window shows and brings it to the front.
    virtual void showChecking() = 0;
    virtual void showUpToDate(const QString &currentVersion) = 0;
    virtual void showUpdate(const UpdateItem &item, const QString &currentVersion) = 0;
    virtual void showError(const QString &message) = 0;

    virtual bool isShown() const = 0;
    // Closes a shown window (the closed handler runs); does nothing otherwise.
    virtual void close() = 0;
};
