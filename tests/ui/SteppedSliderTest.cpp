#include "ui/SteppedSlider.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct StepCase
{
    double real;
    qint64 step;
    qint64 stored;
};

class SteppedSliderRoundingTest : public ::testing::TestWithParam<StepCase>
{
};

// Moving the thumb to a real value stores the nearest step, halves away from zero. The
// slider counts tenths, so each of these is a position a drag can reach.
TEST_P(SteppedSliderRoundingTest, storesTheNearestStepOfWhereTheThumbWasMoved)
{
    const StepCase &c = GetParam();
    SteppedSlider slider(c.step == 16 ? 64 : 10, c.step == 16 ? 4096 : 100, c.step);
    slider.setStoredValue(c.step == 16 ? 1280 : 85);
    QSignalSpy chosen(&slider, &SteppedSlider::valueChosen);

    slider.setSliderPosition(qRound(c.real * SteppedSlider::unitsPerWhole));

    EXPECT_DOUBLE_EQ(slider.realValue(), c.real);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toLongLong(), c.stored);
    EXPECT_EQ(SteppedSlider::steppedValue(c.real, c.step), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Table, SteppedSliderRoundingTest,
                         ::testing::Values(StepCase{1000.0, 16, 1008}, StepCase{999.0, 16, 992},
                                           StepCase{1007.9, 16, 1008}, StepCase{64.0, 16, 64},
                                           StepCase{4096.0, 16, 4096}, StepCase{82.5, 5, 85},
                                           StepCase{82.4, 5, 80}, StepCase{10.0, 5, 10},
                                           StepCase{100.0, 5, 100}));

TEST(SteppedSliderTest, keysMoveByWholeStepsAndToTheEnds)
{
    SteppedSlider slider(64, 4096, 16);
    slider.setStoredValue(1280);
    QSignalSpy chosen(&slider, &SteppedSlider::valueChosen);

    QTest::keyClick(&slider, Qt::Key_Right);
    QTest::keyClick(&slider, Qt::Key_End);
    QTest::keyClick(&slider, Qt::Key_Home);
    QTest::keyClick(&slider, Qt::Key_PageUp);

    QList<qint64> values;
    for (const QList<QVariant> &signal : chosen)
        values.append(signal.at(0).toLongLong());
    EXPECT_EQ(values, (QList<qint64>{1296, 4096, 64, 128}));
}

TEST(SteppedSliderTest, placingTheThumbIsNoChoice)
{
    SteppedSlider slider(10, 100, 5);
    QSignalSpy chosen(&slider, &SteppedSlider::valueChosen);
    slider.setStoredValue(85);
    slider.setStoredValue(150); // out of range: pinned to the end, not stored back
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_DOUBLE_EQ(slider.realValue(), 100.0);
}

struct Range
{
    qint64 minimum;
    qint64 maximum;
    qint64 step;
    qint64 stored;
};
const Range sizeRange{64, 4096, 16, 1280};
const Range qualityRange{10, 100, 5, 85};

QAccessibleValueInterface *valueInterface(SteppedSlider &slider)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&slider);
    return accessible ? accessible->valueInterface() : nullptr;
}

// Screen readers read the value, the ends and the step in the slider's own unit, not in the
// tenths it counts internally.
TEST(SteppedSliderTest, screenReadersSeeRealValuesNotTenths)
{
    for (const Range &range : {sizeRange, qualityRange}) {
        SteppedSlider slider(range.minimum, range.maximum, range.step);
        slider.setStoredValue(range.stored);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&slider);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Slider);
        EXPECT_EQ(accessible->text(QAccessible::Value), QString::number(range.stored));
        QAccessibleValueInterface *value = accessible->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->currentValue().toLongLong(), range.stored);
        EXPECT_EQ(value->minimumValue().toLongLong(), range.minimum);
        EXPECT_EQ(value->maximumValue().toLongLong(), range.maximum);
        EXPECT_EQ(value->minimumStepSize().toLongLong(), range.step);
    }
}

struct AccessibleSetCase
{
    Range range;
    double asked;
    qint64 chosen;
    friend void PrintTo(const AccessibleSetCase &c, std::ostream *out)
    {
        *out << c.asked << " on " << c.range.minimum << "-" << c.range.maximum << " chooses "
             << c.chosen;
    }
};

class SteppedSliderAccessibleSetTest : public ::testing::TestWithParam<AccessibleSetCase>
{
};

// A value set by assistive technology is chosen as a drag to the same place would choose it:
// to the tenth the thumb can stand at, then to the nearest step; beyond an end, that end.
TEST_P(SteppedSliderAccessibleSetTest, choosesWhatADragToThatValueChooses)
{
    const AccessibleSetCase &c = GetParam();
    SteppedSlider slider(c.range.minimum, c.range.maximum, c.range.step);
    slider.setStoredValue(c.range.stored);
    QSignalSpy chosen(&slider, &SteppedSlider::valueChosen);

    QAccessibleValueInterface *value = valueInterface(slider);
    ASSERT_NE(value, nullptr);
    value->setCurrentValue(c.asked);

    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toLongLong(), c.chosen);
}

// A greyed-out slider (quality, for a lossless format) takes no value from a reader either.
TEST(SteppedSliderTest, aDisabledSliderTakesNoValueFromAssistiveTechnology)
{
    SteppedSlider slider(qualityRange.minimum, qualityRange.maximum, qualityRange.step);
    slider.setStoredValue(qualityRange.stored);
    slider.setEnabled(false);
    QSignalSpy chosen(&slider, &SteppedSlider::valueChosen);

    QAccessibleValueInterface *value = valueInterface(slider);
    ASSERT_NE(value, nullptr);
    value->setCurrentValue(50);

    EXPECT_EQ(chosen.count(), 0);
    EXPECT_DOUBLE_EQ(slider.realValue(), 85.0);
}

INSTANTIATE_TEST_SUITE_P(Table, SteppedSliderAccessibleSetTest,
                         ::testing::Values(AccessibleSetCase{sizeRange, 1000.0, 1008},
                                           AccessibleSetCase{sizeRange, 999.0, 992},
                                           AccessibleSetCase{sizeRange, 1920.0, 1920},
                                           AccessibleSetCase{sizeRange, 99999.0, 4096},
                                           AccessibleSetCase{qualityRange, 82.5, 85},
                                           AccessibleSetCase{qualityRange, 82.44, 80},
                                           AccessibleSetCase{qualityRange, 82.46, 85},
                                           AccessibleSetCase{qualityRange, 0.0, 10}));

} // namespace
