// Runs every file of the shared test corpus through the converter and checks the outcome
// its manifest names: converted at the listed size, or counted as failed.

#include "engine/ImageConverter.h"

#include "ExpectedOutcome.h"
#include "support/Fixtures.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct ManifestRow
{
    QString file;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the file's name, where it would
// otherwise dump the struct's bytes.
void PrintTo(const ManifestRow &row, std::ostream *out)
{
    *out << row.file.toStdString();
}

// An empty list stands for a manifest that cannot be opened as well as for one without usable
// rows; casesToRun relies on that.
QList<ManifestRow> manifestRows()
{
    QList<ManifestRow> rows;
    QFile manifest(Fixtures::corpus(QStringLiteral("MANIFEST.tsv")));
    if (!manifest.open(QIODevice::ReadOnly))
        return rows;
    manifest.readLine(); // column names
    while (!manifest.atEnd()) {
        const QStringList columns = QString::fromUtf8(manifest.readLine()).split(QLatin1Char('\t'));
        // Shorter lines, such as a blank one at the end, are dropped, which keeps columns[4] in
        // range.
        if (columns.size() >= 5)
            rows.append({columns[0], columns[4]});
    }
    return rows;
}

Outcome outcomeOf(const QString &expected)
{
    // Checked first, so that a row starting with "converts" but also saying "either accepted" is
    // not held to converting.
    if (expected.contains(QLatin1String("either accepted")) ||
        expected.startsWith(QLatin1String("valid file")))
        return Outcome::either;
    // Any other wording, even an empty one, means failure.
    return expected.startsWith(QLatin1String("converts")) ? Outcome::converts : Outcome::fails;
}

// Every "WxH" the expectation names for size 1280 (some rows accept more than one result);
// sizes listed for other settings ("1457x1920 at size 1920") are left out.
QList<QSize> acceptedSizes(const QString &expected)
{
    QList<QSize> sizes;
    static const QRegularExpression size(QStringLiteral(R"((\d+)x(\d+))"));
    static const QRegularExpression otherSetting(QStringLiteral(R"(^[^,;]*?\bat (?:size )?(\d+))"));
    auto it = size.globalMatch(expected);
    while (it.hasNext()) {
        const auto match = it.next();
        // The search covers the text after the size, up to the next comma or semicolon: "1457x1920
        // at size 1920" captures 1920 and is skipped, while a size with no setting behind it is
        // kept.
        const auto setting = otherSetting.match(expected.mid(match.capturedEnd()));
        if (setting.hasMatch() && setting.captured(1) != QLatin1String("1280"))
            continue;
        sizes.append({match.captured(1).toInt(), match.captured(2).toInt()});
    }
    return sizes;
}

class CorpusFile : public ::testing::TestWithParam<ManifestRow>
{
};

TEST_P(CorpusFile, GivesTheExpectedOutcome)
{
    const ManifestRow &row = GetParam();
    SKIP_WITHOUT_CORPUS(row.file);
    SCOPED_TRACE(row.expected.toStdString());
    ConversionOptions options;
    options.maxPixelSize = 1280;
    options.format = OutputFormat::original;

    std::optional<ResizedImage> image;
    try {
        image = ImageConverter::resizeImage(Fixtures::corpusUrl(row.file), options);
    } catch (const ImageResizerError &) {
    }

    const Outcome outcome = outcomeOf(row.expected);
    if (outcome == Outcome::fails) {
        EXPECT_FALSE(image) << "converted what must fail";
        return;
    }
    if (outcome == Outcome::converts && !image) {
        // Decoders grow stricter with their security updates (ImageMagick's BMP reader in
        // Debian 12's 6.9.11.60+dfsg-1.6+deb12u17 refuses RLE data that overflows): where
        // libvips itself, at its most lenient, cannot read the file here, the manifest's
        // outcome is the older decoder's.
        if (const auto refusal = Fixtures::libvipsRefusal(Fixtures::corpus(row.file)))
            GTEST_SKIP() << "the installed decoder refuses it too: " << *refusal;
        FAIL() << "failed what must convert";
    }
    if (!image)
        return;

    const auto info = Fixtures::imageInfo(image->data);
    ASSERT_TRUE(info) << "the output does not decode";
    const QSize actual(info->width, info->height);
    EXPECT_EQ(actual, image->pixelSize);
    EXPECT_FALSE(info->hasXmp);
    const QList<QSize> sizes = acceptedSizes(row.expected);
    if (sizes.isEmpty())
        return;
    const bool exact = row.expected.contains(QLatin1String("exactly"));
    EXPECT_TRUE(std::any_of(sizes.begin(), sizes.end(),
                            [&](QSize size) { return sizeMatches(actual, size, exact); }))
        << "got " << actual.width() << "x" << actual.height();
}

// Without the corpus, one case stands for it and is reported as skipped, with the reason.
QList<ManifestRow> casesToRun()
{
    const QList<ManifestRow> rows = manifestRows();
    return rows.isEmpty() ? QList<ManifestRow>{{QStringLiteral("MANIFEST.tsv"), {}}} : rows;
}

std::string rowTestName(const ::testing::TestParamInfo<ManifestRow> &info)
{
    // GoogleTest accepts only letters, digits and underscores here and needs distinct names:
    // "a-1.png" becomes "a_1_png", so file names must differ in more than punctuation.
    QString name = info.param.file;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    return name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Manifest, CorpusFile, ::testing::ValuesIn(casesToRun()), rowTestName);

TEST(Corpus, ManifestIsThere)
{
    SKIP_WITHOUT_CORPUS();
    // Asks manifestRows directly, since casesToRun would hide an unreadable manifest behind its
    // placeholder row.
    EXPECT_GT(manifestRows().size(), 100)
        << "missing " << Fixtures::corpus(QStringLiteral("MANIFEST.tsv")).toStdString();
}

} // namespace
