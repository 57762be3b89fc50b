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

void Pasteboard::copyImageFile(const QByteArray &encoded, const QString &mimeType,
                               const QUrl &file)
{
    auto contents = std::make_unique<QMimeData>();
    contents->setData(mimeType, encoded);
    contents->setUrls({file});
    // File managers of GNOME and its relatives paste files from this target.
    contents->setData(QStringLiteral("x-special/gnome-copied-files"),
                      "copy\n" + file.toEncoded());
    replaceContents(std::move(contents));
}

Pasteboard &Pasteboard::general()
{
    static SystemClipboard clipboard;
    return clipboard;
}
