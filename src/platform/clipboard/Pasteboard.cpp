#include "platform/clipboard/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

class SystemClipboard final : public Pasteboard
{
public:
    void replaceContents(std::unique_ptr<QMimeData> contents) override
    {
        // QClipboard takes ownership and clears what was there before.
        QGuiApplication::clipboard()->setMimeData(contents.release());
    }
};

} // namespace

Pasteboard &Pasteboard::general()
{
    static SystemClipboard clipboard;
    return clipboard;
}
