#pragma once

#include <QWidget>

// An invisible notification for screen readers: they speak a notification when it appears,
// wherever the keyboard focus is, where a changed name is spoken only on the focused widget.
// It takes no space and no input.
class SpokenNotice : public QWidget
{
    Q_OBJECT

public:
    explicit SpokenNotice(QWidget *parent = nullptr);

    // Appears with text and detail, so readers announce them once; reappears for each new text.
    void announce(const QString &text, const QString &detail);
    // Disappears, so the next announcement is heard again.
    void withdraw();
};
