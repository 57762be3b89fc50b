#pragma once

#include "intake/DropZoneContent.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class ConversionStatus;
class FittedTextLabel;
class QLabel;
class SpokenNotice;

// The one target for image files inside the application's own windows: a rounded, dashed
// area that shows the conversion status (symbol, headline, and after a success the size
// comparison), takes image files dropped on it, and on a click lets the user choose images
// in the file dialog. Files go to onDrop however they arrive, never as an empty list.
//
// It is never disabled: drops and clicks work in every phase, processing included. The
// drop shelf shows it with "Drop to resize", the popover with "Drop images or click to
// choose"; both observe the same status and so always agree.
class DropZoneView : public QWidget
{
    Q_OBJECT

public:
    using DropHandler = std::function<void(const QList<QUrl> &)>;
    // Asks the user for files; empty when cancelled. The default runs the file dialog.
    using FileChooser = std::function<QList<QUrl>(QWidget *parent)>;

    // status must outlive the view.
    DropZoneView(const ConversionStatus &status, const QString &idleMessage, DropHandler onDrop,
                 QWidget *parent = nullptr);

    void setFileChooser(FileChooser chooser);

    // The click action: brings the application to the front, asks for image files and hands
    // what was chosen to onDrop.
    void chooseFiles();

    const DropZoneContent &content() const { return m_content; }
    // True while a drag carrying URLs hovers over the zone.
    bool isTargeted() const { return m_targeted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showPhase(const Phase &phase);
    void setTargeted(bool targeted);
    void applyColors();
    int symbolSize() const;

    QString m_idleMessage;
    DropHandler m_onDrop;
    FileChooser m_chooseFiles;
    DropZoneContent m_content;
    bool m_targeted = false;
    bool m_pressed = false;
    bool m_showsFocus = false;

    QLabel *m_symbol;
    QLabel *m_headline;
    FittedTextLabel *m_detail;
    SpokenNotice *m_result;
};
