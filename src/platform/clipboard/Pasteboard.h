#pragma once

#include <QMimeData>

#include <memory>

// The desktop clipboard as the engine sees it: one call that replaces its contents.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;
    virtual void replaceContents(std::unique_ptr<QMimeData> contents) = 0;

    // The system clipboard (QClipboard). Needs a QGuiApplication.
    static Pasteboard &general();
};
