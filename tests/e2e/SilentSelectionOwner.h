#pragma once

#include <QString>

struct _XDisplay;

// An X client that takes a selection (XdndSelection as a drag source does, or CLIPBOARD)
// and then never answers a request for it, like a hung program.
class SilentSelectionOwner
{
public:
    explicit SilentSelectionOwner(const QString &displayName,
                                  const char *selection = "XdndSelection");
    ~SilentSelectionOwner();
    SilentSelectionOwner(const SilentSelectionOwner &) = delete;
    SilentSelectionOwner &operator=(const SilentSelectionOwner &) = delete;

    bool ownsSelection() const { return m_owns; }

private:
    _XDisplay *m_display = nullptr;
    unsigned long m_window = 0;
    bool m_owns = false;
};
