#pragma once

#include <QString>
#include <QWidget>

// One line of text that never wraps: when it does not fit it is drawn smaller, down to a
// minimum scale of its font, and only then cut off with an ellipsis. Digits can be given
// equal widths, so figures line up and a changing number does not make the text jump.
class FittedTextLabel : public QWidget
{
    Q_OBJECT

public:
    explicit FittedTextLabel(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    void setMinimumScale(qreal scale);
    void setTabularDigits(bool tabular);
    void setAlignment(Qt::Alignment alignment);
    // Opacity the text is drawn with, on top of its colour.
    void setTextOpacity(qreal opacity);

    // How the text is drawn in a given width: the font scale used and the text shown.
    struct Fit
    {
        qreal scale = 1.0;
        QString shownText;
    };
    Fit fit(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont scaledFont(qreal scale) const;
    qreal textWidth(const QFont &font, QStringView text) const;
    void drawText(QPainter &painter, const QFont &font, QPointF baselineStart,
                  QStringView text) const;

    QString m_text;
    qreal m_minimumScale = 1.0;
    bool m_tabularDigits = false;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    qreal m_textOpacity = 1.0;
};
