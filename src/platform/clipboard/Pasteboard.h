#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QUrl>

#include <memory>

// The desktop clipboard as the engine sees it: one call that replaces its contents.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;
    virtual void replaceContents(std::unique_ptr<QMimeData> contents) = 0;

    // Replaces the contents with one written image: its encoded bytes under its MIME type,
    // and the file's URL in the forms that file managers paste from.
    void copyImageFile(const QByteArray &encoded, const QString &mimeType, const QUrl &file);

    // The system clipboard (QClipboard). Needs a QGuiApplication.
    static Pasteboard &general();
};
