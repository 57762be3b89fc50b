#include "ui/SteppedSlider.h"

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

} // namespace
