/*
 * Checks a wrapper that passes reads through to another store but keeps its own writes and
 * removals, so a caller sees its changes while the store beneath stays as it was.
 */
#include "platform/defaults/ReadOnlyDefaults.h"

#include "platform/defaults/InMemoryDefaults.h"

#include "DefaultsTestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadOnlyDefaultsTest, ReadsThroughAndKeepsChangesToItself)
{
    InMemoryDefaults underlying({
        {QStringLiteral("maxPixelSize"), QVariant::fromValue(qint64(640))},
        {QStringLiteral("outputFolderBookmark"), QVariant(QByteArray("bookmark"))},
    });
    ReadOnlyDefaults readOnly(underlying);
    EXPECT_EQ(readOnly.integer(QStringLiteral("maxPixelSize")), 640);

    readOnly.setInteger(QStringLiteral("maxPixelSize"), 1920);
    readOnly.setBool(QStringLiteral("showsDropShelf"), false);
    readOnly.remove(QStringLiteral("outputFolderBookmark"));

    // From here on the wrapper's own changes hide the values beneath, and a removal hides one just
    // as a new value does.
    EXPECT_EQ(readOnly.integer(QStringLiteral("maxPixelSize")), 1920);
    EXPECT_EQ(readOnly.object(QStringLiteral("showsDropShelf")), QVariant(false));
    EXPECT_FALSE(readOnly.data(QStringLiteral("outputFolderBookmark")).has_value());

    // Writing the same values back would get past the two comparisons below, so the number of
    // writes is checked as well.
    EXPECT_EQ(underlying.writeCount(), 0);
    EXPECT_EQ(underlying.integer(QStringLiteral("maxPixelSize")), 640);
    EXPECT_EQ(underlying.data(QStringLiteral("outputFolderBookmark")), QByteArray("bookmark"));
}

} // namespace
