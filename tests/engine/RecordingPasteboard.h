#pragma once

#include "platform/clipboard/Pasteboard.h"

#include <QMimeData>

// Keeps what the engine put on the clipboard, and how often it did.
class RecordingPasteboard final : public Pasteboard
{
public:
    void replaceContents(std::unique_ptr<QMimeData> contents) override
    {
        ++writes;
        last = std::move(contents);
    }

    int writes = 0;
    std::unique_ptr<QMimeData> last;
};
