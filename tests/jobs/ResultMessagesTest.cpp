/*
 * Checks the texts shown after a conversion and the phase that carries them. The pieces build on
 * each other: a percentage from percentChange ends the line made by sizeSummary, that line is the
 * detail of a successful resultPhase, and ConversionStatus holds a phase and announces it through
 * phaseChanged. Two tables drive the headline and percentage suites, while plain tests cover size
 * lines, phase equality and notification. Equality matters beyond the tests, since setting an
 * equal phase must stay silent.
 */
#include "jobs/ResultMessages.h"
#include "JobsTestPrinters.h"
#include "jobs/ConversionStatus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The expected texts hold arrows, middle dots and a true minus sign (U+2212, not a hyphen), so the
// bytes must be decoded as UTF-8.
QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// Totals of one batch with the kind and headline they should give. Byte sizes are not part of a
// row, because the test uses the same pair for all of them.
struct HeadlineCase
{
    qint64 savedCount;
    qint64 failedCount;
    Phase::Kind kind;
    const char *message;
};

// GoogleTest finds this by argument type and uses it to describe the parameter; otherwise it would
// dump the raw bytes of the struct.
void PrintTo(const HeadlineCase &c, std::ostream *os)
{
    *os << c.savedCount << " saved, " << c.failedCount << " failed";
}

class ResultPhaseTest : public testing::TestWithParam<HeadlineCase>
{
};

TEST_P(ResultPhaseTest, GivesTheHeadlineForTheTotals)
{
    const HeadlineCase &c = GetParam();
    // The sizes are the same for failing rows, so their empty detail shows that it is left out on
    // purpose and not for lack of numbers. From 2,000,000 to 500,000 is a change of -1,500,000, or
    // -75%.
    const Phase phase = resultPhase(c.savedCount, c.failedCount, 2'000'000, 500'000);

    EXPECT_EQ(phase.kind(), c.kind);
    EXPECT_EQ(phase.message(), utf8(c.message));
    // Only a fully successful batch compares sizes.
    EXPECT_EQ(phase.detail(), c.kind == Phase::Kind::succeeded
                                  ? utf8("2 MB \u2192 500 KB \u00B7 \u221275%")
                                  : QString());
}

// Only a single saved image mentions the clipboard. One failure is enough to fail the batch, and
// the headline then counts against the total: 2 saved and 3 failed give "3 of 5". An empty batch,
// 0 and 0, is a failure as well and takes the plural. Counts are written without a thousands
// separator.
INSTANTIATE_TEST_SUITE_P(
    Headlines, ResultPhaseTest,
    testing::Values(HeadlineCase{1, 0, Phase::Kind::succeeded, "Saved and copied to clipboard"},
                    HeadlineCase{3, 0, Phase::Kind::succeeded, "Saved 3 images"},
                    HeadlineCase{1234, 0, Phase::Kind::succeeded, "Saved 1234 images"},
                    HeadlineCase{0, 1, Phase::Kind::failed, "Couldn't read the image"},
                    HeadlineCase{0, 4, Phase::Kind::failed, "Couldn't read the images"},
                    HeadlineCase{0, 0, Phase::Kind::failed, "Couldn't read the images"},
                    HeadlineCase{2, 3, Phase::Kind::failed, "3 of 5 images failed"},
                    HeadlineCase{1, 1, Phase::Kind::failed, "1 of 2 images failed"}));

struct PercentCase
{
    qint64 originalBytes;
    qint64 outputBytes;
    // Empty means that no percentage is shown at all, which differs from "0%".
    std::optional<const char *> percent;
};

void PrintTo(const PercentCase &c, std::ostream *os)
{
    *os << c.originalBytes << " to " << c.outputBytes;
}

class PercentChangeTest : public testing::TestWithParam<PercentCase>
{
};

TEST_P(PercentChangeTest, RoundsAndSignsTheChange)
{
    const PercentCase &c = GetParam();
    const std::optional<QString> percent = percentChange(c.originalBytes, c.outputBytes);

    // Has to be an ASSERT: the comparison below dereferences both optionals, and past this point
    // they are either both set or both empty.
    ASSERT_EQ(percent.has_value(), c.percent.has_value())
        << percent.value_or(QString()).toStdString();
    if (c.percent) {
        EXPECT_EQ(*percent, utf8(*c.percent));
    }
}

// Some rows worked out: 995 of 1000 is -0.5%, which rounds to -1%, while 996 is -0.4% and becomes
// a bare 0%. An output of 5 is -99.5% and would round to -100%, so it is held at -99%. 10,996 is
// +999.6%, below the limit, and then rounds to +1000%; 11,000 is exactly +1000% and gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Percentages, PercentChangeTest,
    testing::Values(
        // Against 1000 bytes: rounding with halves away from zero, no sign on zero.
        PercentCase{1000, 1004, "0%"}, PercentCase{1000, 1005, "+1%"},
        PercentCase{1000, 995, "\u22121%"}, PercentCase{1000, 996, "0%"},
        PercentCase{1000, 1000, "0%"},
        // A non-empty output never reads -100 %; only an empty one does.
        PercentCase{1000, 5, "\u221299%"}, PercentCase{1000, 1, "\u221299%"},
        PercentCase{1000, 0, "\u2212100%"}, PercentCase{2'000'000, 500'000, "\u221275%"},
        // Growth is shown up to, not including, 1000 %, tested before rounding.
        PercentCase{100, 1099, "+999%"}, PercentCase{100, 1100, std::nullopt},
        PercentCase{1000, 10'996, "+1000%"}, PercentCase{1000, 11'000, std::nullopt},
        // Nothing to compare against.
        PercentCase{0, 500, std::nullopt}, PercentCase{0, 0, std::nullopt},
        PercentCase{-5, 500, std::nullopt}));

TEST(SizeSummaryTest, JoinsBothSizesAndTheChange)
{
    EXPECT_EQ(sizeSummary(2'000'000, 500'000), utf8("2 MB \u2192 500 KB \u00B7 \u221275%"));
    // The change comes from the exact bytes, not from the rounded sizes: 1500 reads as 2 KB, yet
    // the growth is +50% and not +100%.
    EXPECT_EQ(sizeSummary(1000, 1500), utf8("1 KB \u2192 2 KB \u00B7 +50%"));
}

TEST(SizeSummaryTest, LeavesOutTheChangeWhenThereIsNone)
{
    EXPECT_EQ(sizeSummary(0, 1500), utf8("Zero KB \u2192 2 KB"));
    // Growing from 100 to 1100 is exactly +1000%, the first value without a percentage; the dot
    // before it goes too.
    EXPECT_EQ(sizeSummary(100, 1100), utf8("100 bytes \u2192 1 KB"));
}

TEST(PhaseTest, EqualOnlyWithTheSameCaseAndPayload)
{
    EXPECT_EQ(Phase(), Phase::idle());
    EXPECT_EQ(Phase::processing(2), Phase::processing(2));
    EXPECT_NE(Phase::processing(2), Phase::processing(3));
    EXPECT_EQ(Phase::succeeded(utf8("Saved 3 images"), utf8("a")),
              Phase::succeeded(utf8("Saved 3 images"), utf8("a")));
    EXPECT_NE(Phase::succeeded(utf8("Saved 3 images"), utf8("a")),
              Phase::succeeded(utf8("Saved 3 images"), utf8("b")));
    EXPECT_NE(Phase::succeeded(utf8("Saved 3 images"), utf8("a")),
              Phase::succeeded(utf8("Saved 4 images"), utf8("a")));
    EXPECT_EQ(Phase::failed(utf8("x")), Phase::failed(utf8("x")));
    EXPECT_NE(Phase::failed(utf8("x")), Phase::failed(utf8("y")));
    // Same text in another case is another phase.
    EXPECT_NE(Phase::failed(utf8("x")), Phase::succeeded(utf8("x"), QString()));
    // Zero images in progress is still processing, so the kind alone tells the two apart.
    EXPECT_NE(Phase::processing(0), Phase::idle());
}

TEST(ConversionStatusTest, StartsIdleAndNotifiesOnlyRealChanges)
{
    ConversionStatus status;
    QSignalSpy changes(&status, &ConversionStatus::phaseChanged);
    EXPECT_EQ(status.phase(), Phase::idle());

    // Five calls, three signals: idle on a fresh status and the repeated processing(2) change
    // nothing. The last call counts although only its detail differs.
    status.setPhase(Phase::idle());
    status.setPhase(Phase::processing(2));
    status.setPhase(Phase::processing(2));
    status.setPhase(Phase::succeeded(utf8("Saved 2 images"), utf8("a")));
    status.setPhase(Phase::succeeded(utf8("Saved 2 images"), utf8("b")));

    // An ASSERT, since the lines below index into the recorded signals.
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes.at(0).at(0).value<Phase>(), Phase::processing(2));
    EXPECT_EQ(changes.at(2).at(0).value<Phase>(),
              Phase::succeeded(utf8("Saved 2 images"), utf8("b")));
    EXPECT_EQ(status.phase(), Phase::succeeded(utf8("Saved 2 images"), utf8("b")));
}

TEST(ConversionStatusTest, PhaseIsAPropertyForGenericObservers)
{
    ConversionStatus status;
    QSignalSpy changes(&status, &ConversionStatus::phaseChanged);

    // setProperty returns true only for a declared, writable property; an unknown name would
    // merely become a dynamic property and return false.
    ASSERT_TRUE(status.setProperty("phase", QVariant::fromValue(Phase::failed(utf8("x")))));

    EXPECT_EQ(status.property("phase").value<Phase>(), Phase::failed(utf8("x")));
    EXPECT_EQ(changes.size(), 1);
}

} // namespace
