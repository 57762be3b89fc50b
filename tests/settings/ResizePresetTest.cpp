/*
 * Pins the table of size presets and the lookup of a preset by its pixel size.
 */
#include "settings/ResizePreset.h"

#include "SettingsTestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(ResizePresetTest, TheTableListsSmallMediumLargeInOrder)
{
    const QList<ResizePreset> expected{{QStringLiteral("Small"), 640},
                                       {QStringLiteral("Medium"), 1280},
                                       {QStringLiteral("Large"), 1920}};
    EXPECT_EQ(ResizePreset::all(), expected);
}

TEST(ResizePresetTest, OnlyAnExactSizeHasACurrentPreset)
{
    // The lookup does not round to the nearest preset: 1281 is one pixel from Medium and still has
    // none. Sizes without a preset, 0 included, give an empty result.
    const QList<std::pair<qint64, std::optional<QString>>> cases{
        {640, QStringLiteral("Small")},
        {1280, QStringLiteral("Medium")},
        {1920, QStringLiteral("Large")},
        {1000, std::nullopt},
        {1281, std::nullopt},
        {0, std::nullopt},
    };
    for (const auto &[size, name] : cases) {
        SCOPED_TRACE(size);
        const auto preset = ResizePreset::matching(size);
        EXPECT_EQ(preset ? std::optional(preset->name) : std::nullopt, name);
    }
}

} // namespace
