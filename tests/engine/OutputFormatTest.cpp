/*
 * Pins down the fixed facts about OutputFormat: the order of its cases, the string stored for
 * each, and which of them take a quality setting. Strings are checked in both directions, from
 * value to text and back, and near misses must give no value at all.
 */
#include "engine/OutputFormat.h"
#include "engine/ConversionOptions.h"

#include <gtest/gtest.h>

// Comparing whole lists catches a case that is added, dropped or moved. The loop then sends each
// listed case through its string and back.
TEST(OutputFormat, ListsEveryCaseInOrder)
{
    EXPECT_EQ(OutputFormats::allCases(),
              (QList<OutputFormat>{OutputFormat::original, OutputFormat::jpeg, OutputFormat::png,
                                   OutputFormat::heic, OutputFormat::tiff, OutputFormat::webp,
                                   OutputFormat::avif, OutputFormat::jxl}));
    for (OutputFormat format : OutputFormats::allCases())
        EXPECT_EQ(OutputFormats::fromRawValue(OutputFormats::rawValue(format)), format);
}

// Settings files store these strings: a value once written must keep its meaning.
TEST(OutputFormat, StoredRawValuesKeepTheirMeaning)
{
    // The strings are spelled out here because a round trip alone would still pass if both
    // directions changed together, and files already saved would then no longer be understood.
    const std::pair<const char16_t *, OutputFormat> stored[] = {
        {u"original", OutputFormat::original}, {u"jpeg", OutputFormat::jpeg},
        {u"png", OutputFormat::png},           {u"heic", OutputFormat::heic},
        {u"tiff", OutputFormat::tiff},         {u"webp", OutputFormat::webp},
        {u"avif", OutputFormat::avif},         {u"jxl", OutputFormat::jxl},
    };
    for (const auto &[raw, format] : stored) {
        EXPECT_EQ(OutputFormats::fromRawValue(raw), format);
        EXPECT_EQ(OutputFormats::rawValue(format), QString::fromUtf16(raw));
    }
}

TEST(OutputFormat, ParsesOnlyExactRawValues)
{
    EXPECT_EQ(OutputFormats::fromRawValue(u"jpeg"), OutputFormat::jpeg);
    EXPECT_EQ(OutputFormats::fromRawValue(u"heic"), OutputFormat::heic);
    EXPECT_EQ(OutputFormats::fromRawValue(u"jxl"), OutputFormat::jxl);
    // Near misses of several kinds: other case, stray spaces, common aliases, empty text, and
    // formats such as bmp and gif that are not offered as output. Nothing is trimmed or folded
    // before the comparison.
    for (const char16_t *text : {u"JPEG", u"jpg", u" jpeg", u"jpeg ", u"", u"Original", u"WebP",
                                 u"AVIF", u"jpegxl", u"jpeg-xl", u"bmp", u"gif"})
        EXPECT_EQ(OutputFormats::fromRawValue(text), std::nullopt);
}

TEST(OutputFormat, OnlyLosslessFormatsHaveNoQuality)
{
    // With original the output may turn out to be lossy, for example JPEG for a JPEG source, so
    // the quality setting has to stay available.
    EXPECT_TRUE(OutputFormats::supportsQuality(OutputFormat::original));
    EXPECT_TRUE(OutputFormats::supportsQuality(OutputFormat::jpeg));
    EXPECT_TRUE(OutputFormats::supportsQuality(OutputFormat::heic));
    EXPECT_TRUE(OutputFormats::supportsQuality(OutputFormat::webp));
    EXPECT_TRUE(OutputFormats::supportsQuality(OutputFormat::avif));
    EXPECT_TRUE(OutputFormats::supportsQuality(OutputFormat::jxl));
    EXPECT_FALSE(OutputFormats::supportsQuality(OutputFormat::png));
    EXPECT_FALSE(OutputFormats::supportsQuality(OutputFormat::tiff));
}
