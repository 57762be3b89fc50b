#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

// A small window that starts a drag of its files as soon as the mouse is pressed on it,
// as a file manager does after a short move. With acceptDrops it is a drop target
// instead, reporting drags that enter it and what was dropped.
class DragSourceWindow : public QWidget
{
    Q_OBJECT

public:
    DragSourceWindow(const QString &title, const QList<QUrl> &files, bool acceptDrops);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QList<QUrl> m_files;
    bool m_reportedMapped = false;
};
