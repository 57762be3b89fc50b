/*
 * Checks that observe() delivers the current value at once, then real changes only, and stops when
 * its context object is destroyed.
 */
#include "settings/Observation.h"

#include "platform/defaults/InMemoryDefaults.h"
#include "settings/ResizeSettings.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ObservationTest, DeliversTheCurrentValueAtOnceThenEveryChange)
{
    InMemoryDefaults defaults;
    ResizeSettings settings(defaults);
    QObject context;
    QList<qint64> seen;

    observe(&settings, &ResizeSettings::maxPixelSize, &ResizeSettings::maxPixelSizeChanged,
            &context, [&seen](qint64 pixels) { seen.append(pixels); });
    EXPECT_EQ(seen, QList<qint64>{1280});

    // Of these four calls only two count: the repeated 640 is no change, and the quality belongs
    // to another signal.
    settings.setMaxPixelSize(640);
    settings.setMaxPixelSize(640);
    settings.setQualityPercent(50);
    settings.setMaxPixelSize(1920);
    EXPECT_EQ(seen, (QList<qint64>{1280, 640, 1920}));
}

TEST(ObservationTest, StopsWhenTheContextIsGone)
{
    InMemoryDefaults defaults;
    ResizeSettings settings(defaults);
    auto context = std::make_unique<QObject>();
    int deliveries = 0;

    observe(&settings, &ResizeSettings::showsDropShelf, &ResizeSettings::showsDropShelfChanged,
            context.get(), [&deliveries](bool) { ++deliveries; });
    settings.setShowsDropShelf(false);
    context.reset();
    // A real change, but its context is gone. The two deliveries are the initial one and the
    // change to false.
    settings.setShowsDropShelf(true);

    EXPECT_EQ(deliveries, 2);
}

} // namespace
