#include "DragSourceWindow.h"

#include "../Report.h"

#include <QDrag>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QPainter>
#include <QStringList>

namespace {

QString actionName(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return QStringLiteral("copy");
    case Qt::MoveAction:
        return QStringLiteral("move");
    case Qt::LinkAction:
        return QStringLiteral("link");
    default:
        return QStringLiteral("none");
    }
}

QString joined(const QList<QUrl> &urls)
{
    QStringList texts;
    for (const QUrl &url : urls)
        texts.append(url.toString(QUrl::FullyEncoded));
    return texts.join(QLatin1Char(' '));
}

} // namespace

DragSourceWindow::DragSourceWindow(const QString &title, const QList<QUrl> &files, bool acceptDrops)
    : m_files(files)
{
    setWindowTitle(title);
    setAccessibleName(title);
    setAcceptDrops(acceptDrops);
    setFixedSize(160, 120);
}

void DragSourceWindow::paintEvent(QPaintEvent *)
{
    // Painted means mapped and exposed: what a test waits for before it clicks.
    if (!m_reportedMapped) {
        m_reportedMapped = true;
        report(QStringLiteral("mapped 0x") + QString::number(winId(), 16));
    }
    QPainter painter(this);
    painter.fillRect(rect(), acceptDrops() ? QColor(0x2e, 0x7d, 0x32) : QColor(0x15, 0x65, 0xc0));
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, windowTitle());
}

void DragSourceWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || acceptDrops())
        return;
    report(QStringLiteral("pressed"));
    auto *mimeData = new QMimeData;
    mimeData->setUrls(m_files);
    // Qt's X11 drag keeps using the QDrag after exec() returns to the event loop; one on
    // the stack would be gone by then.
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeData);
    // What the window under the pointer would take, so a test can release once it does.
    connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction accepted) {
        report(QStringLiteral("drag-action ") + actionName(accepted));
    });
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    report(QStringLiteral("drag-finished ") + actionName(action));
}

void DragSourceWindow::keyPressEvent(QKeyEvent *event)
{
    const QKeySequence sequence(event->keyCombination());
    report(QStringLiteral("key ") + sequence.toString(QKeySequence::PortableText));
}

void DragSourceWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    // The source now knows a target is here: a test may release.
    report(QStringLiteral("drag-entered"));
}

void DragSourceWindow::dropEvent(QDropEvent *event)
{
    report(QStringLiteral("dropped ") + joined(event->mimeData()->urls()));
    event->acceptProposedAction();
}
