#pragma once

// The tray application in a session of its own, and what its end-to-end cases share:
// finding its windows by role, reading its log, making images, dragging files.
#include "support/Session.h"
#include "support/Tools.h"
#include "support/WaitUntil.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

inline constexpr std::chrono::seconds startDeadline{10};

// dropkiln with its shell's and intake's debug log on, so a test can read the phases it
// shows and how it judged a drag.
Program &launchDropkiln(Session &session, const QProcessEnvironment &extra = {});

// A window of ours by its role: "tray-icon", "popover", "window", "drop-shelf".
std::optional<XWindow> windowWithRole(Session &session, const QString &role, bool viewable);
bool isShown(Session &session, const QString &role);
// Whether the keyboard focus is on window or inside it.
bool hasKeyboardFocus(Session &session, XWindow window);

// What the program wrote to its standard error so far.
QString logOf(const Program &program);
// The files in the default output folder.
QStringList outputs(Session &session);
// A PNG of one colour in the session's folder; returns its path.
QString writePng(Session &session, const QString &name, QColor colour, QSize size = {64, 48});
QString writeTextFile(Session &session, const QString &name);
QPoint centreOf(const QRect &rect);

class DropkilnSession : public ::testing::Test
{
protected:
    // The application in a desktop with trayer (and, by default, openbox and picom), its
    // icon docked. Settings written before the start, as JSON, when given.
    void startWithTray(SessionOptions options = SessionOptions::desktop(),
                       const QByteArray &settingsJson = {});

    QRect iconGeometry();
    void openPopover();

    // Starts dragging files from a drag source at the left of the screen: the button is
    // held and the pointer has left the source.
    Program &beginDrag(const QStringList &files);
    // Moves the held drag to target and releases it there; waits for the drag to end.
    // With expectTaken, it first waits until the window there takes the drag (the source
    // hears so), as a person waits for the highlight.
    void finishDrag(Program &source, QPoint target, bool expectTaken = false);
    void dragFiles(const QStringList &files, QPoint target, bool expectTaken = false);

    std::unique_ptr<Session> session;
    Program *app = nullptr;
    XWindow icon = 0;
};
