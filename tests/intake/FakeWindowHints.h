#pragma once

#include "platform/desktop/WindowHints.h"

#include <QWindow>

// Window hints that record what was asked, with a compositor the test switches on and off.
class FakeWindowHints final : public WindowHints
{
public:
    void setSkipTaskbarAndPager(QWindow &window) override
    {
        skipsTaskbarBeforeShow = !window.isVisible();
    }
    void setRole(QWindow &, const QString &) override {}
    void setOnAllDesktops(QWindow &window) override
    {
        onAllDesktopsBeforeShow = !window.isVisible();
    }
    bool isCompositing() const override { return compositing; }

    bool compositing = true;
    bool skipsTaskbarBeforeShow = false;
    bool onAllDesktopsBeforeShow = false;
};
