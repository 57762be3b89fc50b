#pragma once

#include "platform/desktop/WindowHints.h"

#include <QWindow>

// Window hints that record what was asked, with a compositor the test switches on and off.
class FakeWindowHints final : public WindowHints
{
public:
    void setSkipTaskbarAndPager(QWindow &window) override
    {
        skipsTaskbarBeforeShow += window.isVisible() ? 0 : 1;
    }
    void setRole(QWindow &, const QString &) override {}
    void setOnAllDesktops(QWindow &window) override
    {
        onAllDesktopsBeforeShow += window.isVisible() ? 0 : 1;
    }
    bool isCompositing() const override { return compositing; }
    bool placesWindowsItself() const override { return placesWindows; }

    bool compositing = true;
    bool placesWindows = false;
    // How often each was asked for while the window was not shown.
    int skipsTaskbarBeforeShow = 0;
    int onAllDesktopsBeforeShow = 0;
};
