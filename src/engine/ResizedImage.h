#pragma once

#include <QByteArray>
#include <QMimeType>
#include <QSize>
#include <QUrl>

// One converted image, held in memory until the batch writes it.
struct ResizedImage
{
    QByteArray data; // the complete encoded file
    QMimeType type;  // what data was encoded as; names the extension and the clipboard type
    QSize pixelSize; // for reports; the encoder wrote exactly this many pixels
};

// Why one source could not be converted. The batch only counts these.
struct ImageResizerError
{
    enum class Kind { unreadable, encodingFailed };

    Kind kind;
    QUrl url;
    QString detail; // the decoder's or encoder's own words, for command-line reports

    static ImageResizerError unreadable(const QUrl &url, const QString &detail = {})
    {
        return {Kind::unreadable, url, detail};
    }
    static ImageResizerError encodingFailed(const QUrl &url, const QString &detail = {})
    {
        return {Kind::encodingFailed, url, detail};
    }
};
