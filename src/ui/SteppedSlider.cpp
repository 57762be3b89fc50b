#include "ui/SteppedSlider.h"

#include <cmath>

SteppedSlider::SteppedSlider(qint64 minimum, qint64 maximum, qint64 step, QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
    , m_step(step)
{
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
