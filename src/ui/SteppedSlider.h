#pragma once

#include <QSlider>

// A horizontal slider over a real-valued range whose chosen values are stored in steps:
// moving it to v chooses step x round(v / step), halves away from zero, so 1000.0 with a
// step of 16 chooses 1008 and 82.5 with a step of 5 chooses 85.
//
// QSlider counts in integers; this one counts in tenths of the real value, so a mouse drag
// reaches values such as 82.4 and 82.5 that fall either side of a half step. The arrow
// keys move by one step, Page Up and Down by four, Home and End to the ends. Assistive
// technology sees and sets real values: the stored value, the ends and the step.
class SteppedSlider : public QSlider
{
    Q_OBJECT

public:
    static constexpr int unitsPerWhole = 10;

    SteppedSlider(qint64 minimum, qint64 maximum, qint64 step, QWidget *parent = nullptr);

    // step x (real / step) rounded half away from zero.
    static qint64 steppedValue(double real, qint64 step);

    // The real value the thumb stands at.
    double realValue() const { return double(value()) / unitsPerWhole; }

    // The stepped value where the thumb stands, and the range it moves over.
    qint64 storedValue() const { return steppedValue(realValue(), m_step); }
    qint64 storedMinimum() const { return minimum() / unitsPerWhole; }
    qint64 storedMaximum() const { return maximum() / unitsPerWhole; }
    qint64 step() const { return m_step; }

    // Puts the thumb at a stored value without reporting it as chosen.
    void setStoredValue(qint64 stored);

    // Moves the thumb to a real value as a drag there would, and reports the choice.
    void moveTo(double real);

Q_SIGNALS:
    // The user moved the slider; stored is the stepped value to keep.
    void valueChosen(qint64 stored);

private:
    qint64 m_step;
    bool m_settingStoredValue = false;
};
