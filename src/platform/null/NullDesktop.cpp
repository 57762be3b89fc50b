/*
 * Builds a desktop integration whose drag watcher and window hints give constant answers and
 * ignore requests, so callers can use both without testing for null pointers. The clipboard is the
 * exception: it gets a QtClipboardSource.
 */
#include "platform/null/NullDesktop.h"

#include <QList>
#include <QUrl>

namespace {

class NoDragData final : public DragData
{
public:
    std::optional<QList<QUrl>> urls() const override { return std::nullopt; }
};

class NullDragWatcher final : public DragWatcher
{
public:
    bool isWatching() const override { return false; }
    // A constant count: a caller that compares two readings never sees a change.
    qint64 changeCount() const override { return 0; }
    const DragData &dragData() const override { return m_nothing; }
    bool isPrimaryButtonDown() const override { return false; }

private:
    // dragData() returns a reference to this member, so that reference must not outlive the
    // watcher.
    NoDragData m_nothing;
};

class NullWindowHints final : public WindowHints
{
public:
    void setSkipTaskbarAndPager(QWindow &) override {}
    void setRole(QWindow &, const QString &) override {}
    void setOnAllDesktops(QWindow &) override {}
    bool isCompositing() const override { return false; }
    bool placesWindowsItself() const override { return false; }
};

} // namespace

DesktopIntegration nullDesktopIntegration()
{
    DesktopIntegration desktop;
    desktop.dragWatcher = std::make_unique<NullDragWatcher>();
    desktop.windowHints = std::make_unique<NullWindowHints>();
    desktop.clipboard = std::make_unique<QtClipboardSource>();
    return desktop;
}
