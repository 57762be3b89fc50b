#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <chrono>

// Sway tells its X11 bridge nothing of its bars: there the work area is the whole screen.
// What sway leaves to windows on each output is the rectangle of the workspace shown there,
// which its IPC socket tells.
namespace SwayUsableArea {

// The rectangles of the visible workspaces in a reply to sway's get_workspaces.
QList<QRect> fromWorkspaces(const QByteArray &json);

// Asks the sway at socketPath; nothing when it does not answer within timeout.
QList<QRect> query(const QString &socketPath, std::chrono::milliseconds timeout);

} // namespace SwayUsableArea
