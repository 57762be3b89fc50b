#pragma once

#include <QWidget>

class WindowHints;

// The window the popover's content lives in. As a popover it is a frameless tool window
// that stays open while other windows are clicked, keeps out of taskbars and pagers, and
// takes the keyboard focus when shown so that Escape works at once (where the window
// manager would place it away from the icon, it is unmanaged and grabs the keyboard while
// open). Where the desktop has no tray to open it from, the same content is an ordinary
// small window instead.
class PopoverWindow : public QWidget
{
    Q_OBJECT

public:
    enum class Mode { popover, window };

    // content becomes a child of this window; hints must outlive it. The mode is fixed:
    // a window of the other kind is a new window (Qt would give it a new native window
    // anyway, behind the back of the hints set on the old one).
    PopoverWindow(QWidget *content, Mode mode, WindowHints &hints, QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }

    // Shows the popover with its top left corner at position, focused.
    void popUp(const QPoint &position);

Q_SIGNALS:
    // The window really appeared on screen or went away (not merely was asked to).
    void shownChanged(bool shown);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyMode();
    // A popover the window manager leaves alone, where it would place it elsewhere.
    bool isUnmanaged() const;
    QString roleName() const;
    void reportShown();

    WindowHints &m_hints;
    Mode m_mode;
    bool m_reportedShown = false;
};
