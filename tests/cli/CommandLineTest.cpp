#include "cli/CommandLine.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

ConversionOptions defaults()
{
    ConversionOptions options;
    options.outputFolder = QUrl::fromLocalFile(QStringLiteral("/home/u/Downloads/Dropkiln"));
    return options;
}

std::variant<CommandLine, CommandLineError> parse(const QStringList &arguments)
{
    QList<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes.append(argument.toUtf8());
    return parseCommandLine(bytes, defaults());
}

} // namespace

TEST(CommandLine, OptionsOverrideTheDefaults)
{
    const auto parsed =
        parse({QStringLiteral("--size"), QStringLiteral("640"), QStringLiteral("--quality=70"),
               QStringLiteral("--format"), QStringLiteral("heic"), QStringLiteral("--output"),
               QStringLiteral("/tmp/out"), QStringLiteral("/a.jpg"), QStringLiteral("--"),
               QStringLiteral("--odd-name.png")});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
    const CommandLine &command = std::get<CommandLine>(parsed);
    EXPECT_EQ(command.options.maxPixelSize, 640);
    EXPECT_DOUBLE_EQ(command.options.quality, 0.70);
    EXPECT_EQ(command.options.format, OutputFormat::heic);
    EXPECT_EQ(command.options.outputFolder, QUrl::fromLocalFile(QStringLiteral("/tmp/out")));
    EXPECT_EQ(command.sources, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/a.jpg")),
                                            QUrl::fromLocalFile(QDir::current().filePath(
                                                QStringLiteral("--odd-name.png")))}));
}

TEST(CommandLine, KeepsDefaultsAndResolvesRelativePaths)
{
    const auto parsed = parse({QStringLiteral("photo.jpg")});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
    const CommandLine &command = std::get<CommandLine>(parsed);
    EXPECT_EQ(command.options, defaults());
    EXPECT_EQ(command.sources, QList<QUrl>{QUrl::fromLocalFile(
                                   QDir::current().filePath(QStringLiteral("photo.jpg")))});
}

TEST(CommandLine, RejectsBadUsage)
{
    const QStringList cases[] = {
        {},
        {QStringLiteral("--size"), QStringLiteral("0"), QStringLiteral("a.jpg")},
        {QStringLiteral("--size"), QStringLiteral("12abc"), QStringLiteral("a.jpg")},
        {QStringLiteral("--quality"), QStringLiteral("9"), QStringLiteral("a.jpg")},
        {QStringLiteral("--quality"), QStringLiteral("101"), QStringLiteral("a.jpg")},
        {QStringLiteral("--format"), QStringLiteral("JPEG"), QStringLiteral("a.jpg")},
        {QStringLiteral("--output=")},
        {QStringLiteral("--bogus"), QStringLiteral("a.jpg")},
        {QStringLiteral("a.jpg"), QStringLiteral("--size")},
    };
    for (const QStringList &arguments : cases)
        EXPECT_TRUE(std::holds_alternative<CommandLineError>(parse(arguments)))
            << arguments.join(QLatin1Char(' ')).toStdString();
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse)
{
    EXPECT_EQ(std::get<CommandLine>(parse({QStringLiteral("--bogus=1"), QStringLiteral("--help")}))
                  .action,
              CommandLine::Action::showHelp);
    EXPECT_EQ(std::get<CommandLine>(parse({QStringLiteral("--version")})).action,
              CommandLine::Action::showVersion);
}
