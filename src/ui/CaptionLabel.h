#pragma once

#include <QLabel>

// Quiet text under a control: a smaller font in the secondary text colour, kept in step
// with the palette when the desktop switches between light and dark.
class CaptionLabel : public QLabel
{
    Q_OBJECT

public:
    explicit CaptionLabel(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();
    bool m_applying = false;
};
