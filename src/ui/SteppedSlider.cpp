#include "ui/SteppedSlider.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include <cmath>

namespace {

// Qt's own slider interface reports the tenths this slider counts in.
class SteppedSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit SteppedSliderAccessible(SteppedSlider *slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return QString::number(slider()->storedValue());
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return slider()->storedValue(); }
    void setCurrentValue(const QVariant &value) override
    {
        // A greyed-out slider takes no value from a reader either.
        if (slider()->isEnabled())
            slider()->moveTo(value.toDouble());
    }
    QVariant maximumValue() const override { return slider()->storedMaximum(); }
    QVariant minimumValue() const override { return slider()->storedMinimum(); }
    QVariant minimumStepSize() const override { return slider()->step(); }

private:
    SteppedSlider *slider() const { return static_cast<SteppedSlider *>(widget()); }
};

QAccessibleInterface *steppedSliderAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("SteppedSlider"))
        if (auto *slider = qobject_cast<SteppedSlider *>(object))
            return new SteppedSliderAccessible(slider);
    return nullptr;
}

} // namespace

SteppedSlider::SteppedSlider(qint64 minimum, qint64 maximum, qint64 step, QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
    , m_step(step)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(steppedSliderAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);

    setRange(int(minimum * unitsPerWhole), int(maximum * unitsPerWhole));
    setSingleStep(int(step * unitsPerWhole));
    setPageStep(int(4 * step * unitsPerWhole));
    setTickPosition(QSlider::NoTicks);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (!m_settingStoredValue)
            Q_EMIT valueChosen(steppedValue(realValue(), m_step));
    });
}

qint64 SteppedSlider::steppedValue(double real, qint64 step)
{
    // std::llround rounds halves away from zero.
    return step * std::llround(real / double(step));
}

void SteppedSlider::setStoredValue(qint64 stored)
{
    m_settingStoredValue = true;
    // Stored values outside the range (from an edited settings file) pin the thumb to an end.
    setValue(int(std::clamp<qint64>(stored, minimum() / unitsPerWhole, maximum() / unitsPerWhole) *
                 unitsPerWhole));
    m_settingStoredValue = false;
}

void SteppedSlider::moveTo(double real)
{
    if (!std::isfinite(real))
        return;
    // A drag puts the thumb on a tenth; the choice is rounded to a step from there.
    const double tenths = std::round(real * unitsPerWhole);
    setValue(int(std::clamp<double>(tenths, minimum(), maximum())));
}
