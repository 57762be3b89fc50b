#pragma once

#include "ui/CaptionLabel.h"

// A caption on one line that, when too long, keeps its beginning and end and puts an
// ellipsis in the middle, as paths read best. It never asks for more width than it gets;
// the full text is its tooltip.
class ElidedLabel : public CaptionLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QString fullText() const { return m_fullText; }
    void setFullText(const QString &text);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();
    QString m_fullText;
};
