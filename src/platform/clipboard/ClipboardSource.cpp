/*
 * Serves clipboard requests from QClipboard. The contents are read during the request, but the
 * handler runs from a queued call on this object, so after the request has returned, and not at
 * all if the source is destroyed first.
 */
#include "platform/clipboard/ClipboardSource.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

QtClipboardSource::QtClipboardSource(QObject *parent)
    : ClipboardSource(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &ClipboardSource::changed);
}

void QtClipboardSource::requestTargets(TargetsHandler handler)
{
    const QMimeData *contents = QGuiApplication::clipboard()->mimeData();
    const QStringList targets = contents ? contents->formats() : QStringList();
    // Later, as every source answers.
    QMetaObject::invokeMethod(
        this, [handler = std::move(handler), targets] { handler(targets); }, Qt::QueuedConnection);
}

void QtClipboardSource::requestData(const QString &target, qsizetype maxBytes, DataHandler handler)
{
    const QMimeData *contents = QGuiApplication::clipboard()->mimeData();
    std::optional<QByteArray> data;
    if (contents && contents->hasFormat(target)) {
        data = contents->data(target);
        // The size is known only after fetching, so maxBytes limits what is delivered, not what is
        // read; exactly maxBytes still passes.
        if (data->size() > maxBytes)
            data.reset();
    }
    QMetaObject::invokeMethod(
        this, [handler = std::move(handler), data = std::move(data)] { handler(data); },
        Qt::QueuedConnection);
}
