/*
 * Checks the conversion between file URLs and local paths kept as raw bytes, not necessarily
 * UTF-8: first a table of URLs with their expected paths, then paths turned into URLs and back.
 */
#include "platform/files/LocalPath.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {

struct FromUrlCase
{
    const char *name;
    QUrl url;
    QByteArray path; // empty: names no file
};

TEST(LocalPathTest, AUrlGivesThePathsBytesOrNothing)
{
    const QList<FromUrlCase> cases{
        {"plain", QUrl::fromLocalFile(QStringLiteral("/srv/images")), "/srv/images"},
        {"not UTF-8", QUrl(QStringLiteral("file:///srv/caf%E9")), "/srv/caf\xe9"},
        {"remote", QUrl(QStringLiteral("https://example.com/images")), {}},
        // The system would take "/srv" for these.
        {"NUL encoded", QUrl(QStringLiteral("file:///srv%00/elsewhere")), {}},
        {"NUL in a local path",
         QUrl::fromLocalFile(QStringLiteral("/srv") + QChar(0) + QStringLiteral("/elsewhere")),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A null and an empty QByteArray compare equal, so either passes where no path is
        // expected.
        EXPECT_EQ(LocalPath::fromUrl(c.url), c.path);
    }
}

TEST(LocalPathTest, BytesComeBackFromTheirUrl)
{
    // The last path holds a literal "%25": were its percent sign not escaped in the URL,
    // "/srv/100% done" would come back.
    for (const QByteArray &path : {QByteArray("/srv/images"), QByteArray("/srv/caf\xe9/\xff"),
                                   QByteArray("/srv/100%25 done")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(LocalPath::fromUrl(LocalPath::toUrl(path)), path);
    }
}

} // namespace
