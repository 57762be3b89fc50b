#pragma once

#include <QColor>
#include <QIconEngine>
#include <QString>

// Draws a monochrome SVG at whatever size is asked for, in one colour per icon mode, so an
// icon stays sharp on any screen and greys out like the toolkit's own when disabled.
class TintedSvgIconEngine final : public QIconEngine
{
public:
    TintedSvgIconEngine(const QString &svgPath, const QColor &color, const QColor &disabledColor);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override;
    QIconEngine *clone() const override;
    QString key() const override;
    bool isNull() override;

    // The SVG at path drawn in color into a transparent pixmap of size x scale device
    // pixels; null when the file cannot be drawn.
    static QPixmap render(const QString &svgPath, const QSize &size, const QColor &color,
                          qreal scale);

private:
    QColor colorFor(QIcon::Mode mode) const;

    QString m_svgPath;
    QColor m_color;
    QColor m_disabledColor;
};
