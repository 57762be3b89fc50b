#include "platform/bytes/ByteCount.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace {

struct ByteCountCase
{
    qint64 bytes;
    const char *text;
};

void PrintTo(const ByteCountCase &c, std::ostream *os)
{
    *os << c.bytes;
}

class ByteCountTest : public testing::TestWithParam<ByteCountCase>
{
};

TEST_P(ByteCountTest, ReadsAsAFileSize)
{
    EXPECT_EQ(formatByteCount(GetParam().bytes), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteCountTest,
    testing::Values(
        // Below a kilobyte: words, not units.
        ByteCountCase{0, "Zero KB"}, ByteCountCase{1, "1 byte"}, ByteCountCase{2, "2 bytes"},
        ByteCountCase{999, "999 bytes"},
        // Kilobytes have no fraction; halves go up.
        ByteCountCase{1000, "1 KB"}, ByteCountCase{1499, "1 KB"}, ByteCountCase{1500, "2 KB"},
        ByteCountCase{500'000, "500 KB"}, ByteCountCase{949'999, "950 KB"},
        // A value that rounds up into the next unit is shown in it.
        ByteCountCase{950'000, "1 MB"}, ByteCountCase{999'999, "1 MB"},
        // Megabytes have one fraction digit, trailing zeros dropped.
        ByteCountCase{2'000'000, "2 MB"}, ByteCountCase{1'250'000, "1.3 MB"},
        ByteCountCase{1'249'999, "1.2 MB"}, ByteCountCase{994'999'999, "995 MB"},
        ByteCountCase{995'000'000, "1 GB"},
        // Two fraction digits from gigabytes up, leading zero kept.
        ByteCountCase{1'234'567'890, "1.23 GB"}, ByteCountCase{1'050'000'000, "1.05 GB"},
        ByteCountCase{1'500'000'000, "1.5 GB"}, ByteCountCase{3'000'000'000'000, "3 TB"},
        ByteCountCase{1'005'000'000'000'000, "1.01 PB"},
        // Petabytes are the largest unit; nothing overflows at the top of the range.
        ByteCountCase{std::numeric_limits<qint64>::max(), "9223.37 PB"},
        // Negative counts read like their magnitude.
        ByteCountCase{-1, "-1 byte"}, ByteCountCase{-1500, "-2 KB"},
        ByteCountCase{std::numeric_limits<qint64>::min(), "-9223.37 PB"}));

} // namespace
