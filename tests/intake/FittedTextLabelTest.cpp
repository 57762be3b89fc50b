/*
 * Checks how a label fits its text into a given width: full size if it fits, then a smaller scale,
 * and an ellipsis only at the minimum scale.
 */
#include "intake/FittedTextLabel.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class FittedTextLabelTest : public ::testing::Test
{
protected:
    FittedTextLabelTest()
    {
        label.setMinimumScale(0.8);
        label.setTabularDigits(true);
        label.setText(u"12.4 MB → 1.1 MB · −91%"_s);
        // Measured after the text and digit setting, as the tests derive their widths from it.
        fullWidth = label.sizeHint().width();
    }

    FittedTextLabel label;
    int fullWidth = 0;
};

TEST_F(FittedTextLabelTest, keepsItsSizeWhenTheTextFits)
{
    const FittedTextLabel::Fit fit = label.fit(fullWidth);
    EXPECT_EQ(fit.scale, 1.0);
    EXPECT_EQ(fit.shownText, label.text());
}

TEST_F(FittedTextLabelTest, shrinksBeforeCuttingOff)
{
    // 90% of the width lies above the 0.8 minimum, so shrinking alone is enough.
    const FittedTextLabel::Fit fit = label.fit(qRound(fullWidth * 0.9));
    EXPECT_LT(fit.scale, 1.0);
    EXPECT_GE(fit.scale, 0.8);
    EXPECT_EQ(fit.shownText, label.text());
}

TEST_F(FittedTextLabelTest, cutsOffWithAnEllipsisOnceAtItsSmallest)
{
    // Half the width is below what 0.8 can reach, so text has to go.
    const FittedTextLabel::Fit fit = label.fit(fullWidth / 2);
    EXPECT_DOUBLE_EQ(fit.scale, 0.8);
    EXPECT_TRUE(fit.shownText.endsWith(u'\u2026'));
    EXPECT_TRUE(label.text().startsWith(fit.shownText.chopped(1)));
}

TEST_F(FittedTextLabelTest, givesEveryDigitTheSameWidth)
{
    label.setText(u"1111"_s);
    const int ones = label.sizeHint().width();
    label.setText(u"0000"_s);
    EXPECT_EQ(label.sizeHint().width(), ones);
}

} // namespace
