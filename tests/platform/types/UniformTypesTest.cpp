/*
 * Checks how MIME types are looked up by identifier, compared by inheritance, turned into file
 * extensions and derived from URLs. typeForIdentifier yields the QMimeType that preferredExtension
 * and conformsTo take, while contentType goes straight from a URL to a type and gives none for a
 * missing or remote file.
 */
#include "platform/types/UniformTypes.h"

#include "support/Fixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace UniformTypes;

TEST(UniformTypes, OutputTypesNameFilesWithTheirLongExtensions)
{
    const std::pair<QString, QString> cases[] = {
        {jpeg, QStringLiteral("jpeg")},
        {png, QStringLiteral("png")},
        {heic, QStringLiteral("heic")},
        {tiff, QStringLiteral("tiff")},
        {QStringLiteral("image/webp"), QStringLiteral("webp")},
        {QStringLiteral("image/gif"), QStringLiteral("gif")},
    };
    for (const auto &[identifier, extension] : cases) {
        const QMimeType type = typeForIdentifier(identifier);
        // Ends the test at an identifier that is not known, before an invalid type is asked for
        // its extension.
        ASSERT_TRUE(type.isValid()) << identifier.toStdString();
        EXPECT_EQ(preferredExtension(type), extension) << identifier.toStdString();
    }
}

TEST(UniformTypes, ImageConformanceFollowsInheritance)
{
    EXPECT_TRUE(conformsTo(typeForIdentifier(png), image));
    EXPECT_TRUE(conformsTo(typeForIdentifier(svg), image));
    EXPECT_TRUE(conformsTo(typeForIdentifier(QStringLiteral("image/bmp")), image));
    EXPECT_FALSE(conformsTo(typeForIdentifier(QStringLiteral("text/plain")), image));
    EXPECT_FALSE(conformsTo(typeForIdentifier(QStringLiteral("inode/directory")), image));
    // A default-constructed QMimeType is invalid and must not count as an image.
    EXPECT_FALSE(conformsTo(QMimeType(), image));
    // A type conforms to itself, but sharing the image parent does not make png conform to svg.
    EXPECT_TRUE(conformsTo(typeForIdentifier(svg), svg));
    EXPECT_FALSE(conformsTo(typeForIdentifier(png), svg));
}

TEST(UniformTypes, ContentTypeOfLocalFilesOnly)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(Fixtures::writeImage(photo, 8, 8));
    EXPECT_EQ(contentType(QUrl::fromLocalFile(photo))->name(), png);

    // The contents decide when the name says nothing.
    const QString unnamed = dir.filePath(QStringLiteral("no-extension"));
    ASSERT_TRUE(QFile::copy(photo, unnamed));
    EXPECT_EQ(contentType(QUrl::fromLocalFile(unnamed))->name(), png);

    // Both names end in .png, yet neither gives a type: the extension alone is not enough without
    // an existing local file.
    EXPECT_FALSE(contentType(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png")))));
    EXPECT_FALSE(contentType(QUrl(QStringLiteral("https://example.org/photo.png"))));
}
