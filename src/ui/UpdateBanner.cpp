/*
 * Shows one line saying that a version is available, with a symbol before it and a button that
 * runs the caller's callback. The version is fixed at construction, so PopoverView replaces the
 * whole banner when it changes.
 */
#include "ui/UpdateBanner.h"

#include "platform/artwork/Artwork.h"
#include "platform/artwork/PaletteColors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

UpdateBanner::UpdateBanner(const QString &version, std::function<void()> onUpdate, QWidget *parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_text(new QLabel(this))
    , m_update(new QPushButton(QStringLiteral("Update\u2026"), this))
{
    setObjectName(QStringLiteral("updateBanner"));
    // The version comes from the update feed: shown as it is, never as markup, and wrapped
    // rather than widening the popover.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setText(QStringLiteral("Version ") + version + QStringLiteral(" is available"));
    // The symbol is a bare pixmap with no text of its own, so it borrows the message.
    m_symbol->setAccessibleName(m_text->text());
    drawSymbol();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_symbol);
    row->addWidget(m_text, 1);
    row->addWidget(m_update);
    connect(m_update, &QPushButton::clicked, this, [onUpdate = std::move(onUpdate)] {
        // An empty callback makes the click do nothing.
        if (onUpdate)
            onUpdate();
    });
}

QString UpdateBanner::text() const
{
    return m_text->text();
}

// The symbol is a square as high as a line of the message, so m_text must exist before this runs.
void UpdateBanner::drawSymbol()
{
    const int size = m_text->fontMetrics().height();
    m_symbol->setPixmap(Artwork::symbolPixmap(QStringLiteral("arrow.down.circle"),
                                              QSize(size, size), PaletteColors::primary(palette()),
                                              devicePixelRatioF()));
}

// The pixmap has its colour and size drawn in, so a new palette or font needs a fresh one.
void UpdateBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        drawSymbol();
}
