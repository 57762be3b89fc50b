#pragma once

#include "XTypes.h"

#include <QString>

#include <optional>

// Counts, on a connection of its own, what a global drag watcher sees on the root window:
// XInput2 raw pointer events and changes of the XdndSelection owner (XFixes). Call poll()
// (a waitUntil condition does) to take in what arrived.
class RootEventRecorder
{
public:
    explicit RootEventRecorder(const QString &displayName);
    ~RootEventRecorder();
    RootEventRecorder(const RootEventRecorder &) = delete;
    RootEventRecorder &operator=(const RootEventRecorder &) = delete;

    // False when the server lacks XInput 2 or XFixes.
    bool isListening() const { return m_listening; }
    void poll();

    int rawMotions() const { return m_rawMotions; }
    int rawButtonPresses() const { return m_rawButtonPresses; }
    int rawButtonReleases() const { return m_rawButtonReleases; }
    // How often a drag source took XdndSelection. GTK gives it up when its drag ends, Qt
    // keeps it, so the current owner says little about a drag that is over.
    int dragSelectionTakes() const { return m_dragSelectionTakes; }
    std::optional<XWindow> dragSelectionOwner() const { return m_dragSelectionOwner; }

private:
    _XDisplay *m_display = nullptr;
    bool m_listening = false;
    int m_xinputOpcode = 0;
    int m_xfixesEventBase = 0;
    int m_rawMotions = 0;
    int m_rawButtonPresses = 0;
    int m_rawButtonReleases = 0;
    int m_dragSelectionTakes = 0;
    std::optional<XWindow> m_dragSelectionOwner;
};
