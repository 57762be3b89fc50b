#include "ui/SegmentedControl.h"

#include "platform/artwork/PaletteColors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace {

// Styles draw a checked push button only slightly sunken, which in many dark schemes is
// hard to tell from the others; the chosen segment gets a wash of the accent colour.
class Segment final : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPushButton::paintEvent(event);
        if (!isChecked())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = PaletteColors::accent(palette());
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(PaletteColors::withOpacity(accent, 0.25));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    }
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList &titles, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int index = 0; index < titles.size(); ++index) {
        auto *segment = new Segment(titles[index], this);
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(segment, 1);
        m_segments.append(segment);
        connect(segment, &QPushButton::clicked, this, [this, index] {
            setSelectedIndex(index);
            Q_EMIT segmentChosen(index);
        });
    }
}

std::optional<int> SegmentedControl::selectedIndex() const
{
    for (int index = 0; index < m_segments.size(); ++index)
        if (m_segments[index]->isChecked())
            return index;
    return std::nullopt;
}

void SegmentedControl::setSelectedIndex(std::optional<int> index)
{
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(index == i);
}
