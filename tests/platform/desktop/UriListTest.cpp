/*
 * Feeds raw URI lists to parseUriList and compares the URLs it returns, order included, with the
 * expected ones. Each table row runs as a test of its own.
 */
#include "platform/desktop/UriList.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {

struct ListCase
{
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    QByteArray list;
    QStringList expected; // local paths or URLs, as QUrl::toString gives them
};

class UriListTest : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(UriListTest, GivesTheUrlsInTheirOrder)
{
    // Local URLs are compared as decoded paths: %20 must come back as a space.
    QStringList urls;
    for (const QUrl &url : parseUriList(GetParam().list))
        urls.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    EXPECT_EQ(urls, GetParam().expected);
}

// The length 24 in TrailingNulAndBlankLines takes in the explicit NUL: 2 bytes of line break, 17
// of URL, 4 of line breaks, then the NUL. Without a length the literal would end before it.
INSTANTIATE_TEST_SUITE_P(
    Lists, UriListTest,
    ::testing::Values(
        ListCase{"CrlfWithComment",
                 "# from a file manager\r\nfile:///tmp/a.png\r\nfile:///tmp/b.jpg\r\n",
                 {QStringLiteral("/tmp/a.png"), QStringLiteral("/tmp/b.jpg")}},
        ListCase{"BareLfNoFinalNewline",
                 "file:///tmp/a.png\nfile:///tmp/b.jpg",
                 {QStringLiteral("/tmp/a.png"), QStringLiteral("/tmp/b.jpg")}},
        ListCase{"PercentEncoded",
                 "file:///tmp/two%20words%20%C3%A9t%C3%A9.png\r\n",
                 {QStringLiteral("/tmp/two words été.png")}},
        ListCase{
            "RawUtf8", "file:///tmp/\xc3\xa9t\xc3\xa9.png\r\n", {QStringLiteral("/tmp/été.png")}},
        ListCase{"TrailingNulAndBlankLines",
                 QByteArray("\r\nfile:///tmp/a.png\r\n\r\n\0", 24),
                 {QStringLiteral("/tmp/a.png")}},
        ListCase{"RemoteAndJunk",
                 "https://example.org/x.png\r\nnot a url\r\n",
                 {QStringLiteral("https://example.org/x.png")}},
        ListCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<ListCase> &testCase) { return testCase.param.name; });

} // namespace
