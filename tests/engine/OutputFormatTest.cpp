#include "engine/OutputFormat.h"
#include "engine/ConversionOptions.h"

#include <gtest/gtest.h>

TEST(OutputFormat, ListsEveryCaseInOrder)
{
    EXPECT_EQ(OutputFormats::allCases(),
              (QList<OutputFormat>{OutputFormat::original, OutputFormat::jpeg, OutputFormat::png,
                                   OutputFormat::heic, OutputFormat::tiff}));
    for (OutputFormat format : OutputFormats::allCases())
        EXPECT_EQ(OutputFormats::fromRawValue(OutputFormats::rawValue(format)), format);
}

TEST(OutputFormat, ParsesOnlyExactRawValues)
{
    EXPECT_EQ(OutputFormats::fromRawValue(u"jpeg"), OutputFormat::jpeg);
    EXPECT_EQ(OutputFormats::fromRawValue(u"heic"), OutputFormat::heic);
    for (const char16_t *text : {u"JPEG", u"jpg", u" jpeg", u"jpeg ", u"", u"webp", u"Original"})
        EXPECT_EQ(OutputFormats::fromRawValue(text), std::nullopt);
}

TEST(OutputFormat, OnlyLosslessFormatsHaveNoQuality)
{
    EXPECT_TRUE(OutputFormats::supportsQuality(OutputFormat::original));
    EXPECT_TRUE(OutputFormats::supportsQuality(OutputFormat::jpeg));
    EXPECT_TRUE(OutputFormats::supportsQuality(OutputFormat::heic));
    EXPECT_FALSE(OutputFormats::supportsQuality(OutputFormat::png));
    EXPECT_FALSE(OutputFormats::supportsQuality(OutputFormat::tiff));
}
