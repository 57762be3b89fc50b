#pragma once

#include "platform/desktop/WindowHints.h"

#include <memory>

class X11Connection;

// EWMH hints set as properties before a window is mapped (window managers read them at
// map time), and the compositing manager found through its screen selection.
class X11WindowHints final : public WindowHints
{
public:
    explicit X11WindowHints(std::shared_ptr<X11Connection> connection);

    void setSkipTaskbarAndPager(QWindow &window) override;
    void setRole(QWindow &window, const QString &role) override;
    void setOnAllDesktops(QWindow &window) override;
    bool isCompositing() const override;
    bool placesWindowsItself() const override;

private:
    std::shared_ptr<X11Connection> m_connection;
};
