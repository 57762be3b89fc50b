#include "ui/SegmentedControl.h"

#include "platform/artwork/PaletteColors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

namespace {

// Styles draw a checked push button only slightly sunken, which in many dark schemes is
// hard to tell from the others; the chosen segment gets a wash of the accent colour.
class Segment final : public QPushButton
{
    Q_OBJECT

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
        if (!showsKeyboardFocus())
            return;
        // The wash covers the style's focus frame, which is drawn in the same accent colour:
        // a ring in the text colour inside it shows where the keyboard is.
        painter.setPen(QPen(palette().color(QPalette::ButtonText), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5), 2, 2);
    }

private:
    bool showsKeyboardFocus() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        return (option.state & QStyle::State_HasFocus) &&
               (option.state & QStyle::State_KeyboardFocusChange);
    }
};

// A segment reads as the radio button it behaves like; its action is a click, so it chooses
// the segment as the mouse does (Qt's "Toggle" of a checkable button would only change the
// look).
class SegmentAccessible final : public QAccessibleWidget
{
public:
    explicit SegmentAccessible(Segment *segment)
        : QAccessibleWidget(segment, QAccessible::RadioButton)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QPushButton *button() const { return static_cast<QPushButton *>(widget()); }
};

QAccessibleInterface *segmentAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("Segment"))
        if (auto *segment = qobject_cast<Segment *>(object))
            return new SegmentAccessible(segment);
    if (className == QLatin1String("SegmentedControl"))
        if (auto *control = qobject_cast<SegmentedControl *>(object))
            return new QAccessibleWidget(control, QAccessible::Grouping);
    return nullptr;
}

} // namespace

SegmentedControl::SegmentedControl(const QStringList &titles, QWidget *parent)
    : QWidget(parent)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(segmentAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int index = 0; index < titles.size(); ++index) {
        auto *segment = new Segment(titles[index], this);
        segment->setCheckable(true);
        segment->setAccessibleName(titles[index]);
        segment->installEventFilter(this);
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

bool SegmentedControl::eventFilter(QObject *watched, QEvent *event)
{
    const int index = int(m_segments.indexOf(qobject_cast<QPushButton *>(watched)));
    if (index < 0 || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    const int forward = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    switch (key->key()) {
    case Qt::Key_Left:
        chooseNeighbour(index, -forward);
        return true;
    case Qt::Key_Right:
        chooseNeighbour(index, forward);
        return true;
    case Qt::Key_Up:
        chooseNeighbour(index, -1);
        return true;
    case Qt::Key_Down:
        chooseNeighbour(index, 1);
        return true;
    default:
        return false;
    }
}

void SegmentedControl::chooseNeighbour(int index, int direction)
{
    // Like radio buttons, the keys stop at the ends rather than wrap around.
    QPushButton *neighbour = m_segments.value(index + direction);
    if (!neighbour)
        return;
    neighbour->setFocus(direction < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    neighbour->click();
}

#include "SegmentedControl.moc"
