/*
 * Checks how raw argument bytes become a command. Parsing gives either a CommandLine or a
 * CommandLineError, and a test settles which one it holds before reading it. A parsed command is
 * then judged by its action, by its sources as absolute file URLs, and by the options it yields
 * when laid over a set of defaults.
 */
#include "cli/CommandLine.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Only the output folder is set; the other fields keep the values ConversionOptions starts with.
ConversionOptions defaults()
{
    ConversionOptions options;
    options.outputFolder = QUrl::fromLocalFile(QStringLiteral("/home/u/Downloads/Dropkiln"));
    return options;
}

// Encodes the arguments as UTF-8, since the parser takes bytes. Tests that already have byte
// arrays call parseCommandLine directly.
std::variant<CommandLine, CommandLineError> parse(const QStringList &arguments)
{
    QList<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes.append(argument.toUtf8());
    return parseCommandLine(bytes);
}

// The name is only appended to the current folder's path, so "--help" gives a file of that name in
// that folder.
QUrl inCurrentFolder(const char *name)
{
    return QUrl::fromLocalFile(QDir::current().filePath(QString::fromUtf8(name)));
}

QByteArray joined(const QList<QByteArray> &arguments)
{
    return arguments.join(' ');
}

} // namespace

TEST(CommandLine, OptionsOverrideTheDefaults)
{
    // Mixes values given as a separate argument (--size 640) and after an equals sign
    // (--quality=70). After the bare -- even a name with leading dashes is a source.
    const auto parsed =
        parse({QStringLiteral("--size"), QStringLiteral("640"), QStringLiteral("--quality=70"),
               QStringLiteral("--format"), QStringLiteral("heic"), QStringLiteral("--output"),
               QStringLiteral("/tmp/out"), QStringLiteral("/a.jpg"), QStringLiteral("--"),
               QStringLiteral("--odd-name.png")});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
    const CommandLine &command = std::get<CommandLine>(parsed);
    const ConversionOptions options = command.options(defaults());
    EXPECT_EQ(options.maxPixelSize, 640);
    // Quality is a percentage on the command line and a fraction in the options, so 70 becomes
    // 0.70.
    EXPECT_DOUBLE_EQ(options.quality, 0.70);
    EXPECT_EQ(options.format, OutputFormat::heic);
    EXPECT_EQ(options.outputFolder, QUrl::fromLocalFile(QStringLiteral("/tmp/out")));
    EXPECT_EQ(command.sources, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/a.jpg")),
                                            inCurrentFolder("--odd-name.png")}));
}

// Every format the settings offer, by the name the settings file stores; help and the
// error for a bad name list them all.
TEST(CommandLine, FormatTakesEveryStoredFormatName)
{
    for (OutputFormat format : OutputFormats::allCases()) {
        const QString name = OutputFormats::rawValue(format);
        SCOPED_TRACE(name.toStdString());
        const auto parsed = parse({QStringLiteral("--format=") + name, QStringLiteral("a.jpg")});
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
        EXPECT_EQ(std::get<CommandLine>(parsed).options(defaults()).format, format);

        const auto bad = parse({QStringLiteral("--format"), QStringLiteral("bmp")});
        ASSERT_TRUE(std::holds_alternative<CommandLineError>(bad));
        EXPECT_TRUE(std::get<CommandLineError>(bad).message.contains(name));
        EXPECT_TRUE(usageText().contains(name));
    }
}

TEST(CommandLine, KeepsDefaultsAndResolvesRelativePaths)
{
    const auto parsed = parse({QStringLiteral("photo.jpg")});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
    const CommandLine &command = std::get<CommandLine>(parsed);
    // With no option given, the defaults must come back unchanged, so the whole struct is compared
    // and not single fields.
    EXPECT_EQ(command.options(defaults()), defaults());
    EXPECT_EQ(command.sources, QList<QUrl>{inCurrentFolder("photo.jpg")});
}

// One command line with the output folder and sources it must give; name only labels a failure.
struct FolderCase
{
    const char *name;
    QList<QByteArray> arguments;
    QUrl folder;
    QList<QUrl> sources;
};

// An option that takes a value takes the next argument, whatever it looks like, as getopt
// does; -o is --output.
TEST(CommandLine, AnOptionsValueIsNeverTakenForAnOption)
{
    const QUrl out = QUrl::fromLocalFile(QStringLiteral("/tmp/out"));
    const QUrl photo = inCurrentFolder("x.jpg");
    const QList<FolderCase> cases{
        {"--output --help", {"--output", "--help", "x.jpg"}, inCurrentFolder("--help"), {photo}},
        {"--output --", {"--output", "--", "x.jpg"}, inCurrentFolder("--"), {photo}},
        {"-o DIR", {"-o", "/tmp/out", "x.jpg"}, out, {photo}},
        {"-oDIR", {"-o/tmp/out", "x.jpg"}, out, {photo}},
        {"-o after the file", {"x.jpg", "-o", "/tmp/out"}, out, {photo}},
        {"-o -h", {"-o", "-h", "x.jpg"}, inCurrentFolder("-h"), {photo}},
        {"lone dash is a file", {"-o", "/tmp/out", "-"}, out, {inCurrentFolder("-")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseCommandLine(c.arguments);
        // The message is streamed only when the assertion fails, which is when the variant holds
        // the error that std::get asks for.
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed))
            << std::get<CommandLineError>(parsed).message.toStdString();
        const CommandLine &command = std::get<CommandLine>(parsed);
        // A --help or -h that was consumed as a folder name must not turn the command into a
        // request for help.
        EXPECT_EQ(command.action, CommandLine::Action::convert);
        EXPECT_EQ(command.outputFolder, c.folder);
        EXPECT_EQ(command.sources, c.sources);
    }
}

TEST(CommandLine, RejectsBadUsage)
{
    // An empty command line is an error too. 9223372036854775808 is 2^63, one more than a signed
    // 64-bit integer holds, so it must be refused and not wrap round. 12abc and 640.4 start with a
    // usable number, but the whole value has to be one. In "--size --help" the second word is the
    // value, hence a bad size and no request for help. JPEG fails because format names are
    // case-sensitive.
    const QStringList cases[] = {
        {},
        {QStringLiteral("--size"), QStringLiteral("0"), QStringLiteral("a.jpg")},
        {QStringLiteral("--size"), QStringLiteral("100001"), QStringLiteral("a.jpg")},
        {QStringLiteral("--size"), QStringLiteral("9223372036854775808"), QStringLiteral("a.jpg")},
        {QStringLiteral("--size"), QStringLiteral("12abc"), QStringLiteral("a.jpg")},
        {QStringLiteral("--size"), QStringLiteral("640.4"), QStringLiteral("a.jpg")},
        {QStringLiteral("--size"), QStringLiteral("--help"), QStringLiteral("a.jpg")},
        {QStringLiteral("--quality"), QStringLiteral("9"), QStringLiteral("a.jpg")},
        {QStringLiteral("--quality"), QStringLiteral("101"), QStringLiteral("a.jpg")},
        {QStringLiteral("--format"), QStringLiteral("JPEG"), QStringLiteral("a.jpg")},
        {QStringLiteral("--output=")},
        {QStringLiteral("-o"), QStringLiteral(""), QStringLiteral("a.jpg")},
        {QStringLiteral("a.jpg"), QStringLiteral("-o")},
        {QStringLiteral("--bogus"), QStringLiteral("a.jpg")},
        {QStringLiteral("-x"), QStringLiteral("a.jpg")},
        {QStringLiteral("--show-settings=yes")},
        {QStringLiteral("--show-settings"), QStringLiteral("--size=0")},
        {QStringLiteral("a.jpg"), QStringLiteral("--size")},
    };
    for (const QStringList &arguments : cases)
        EXPECT_TRUE(std::holds_alternative<CommandLineError>(parse(arguments)))
            << arguments.join(QLatin1Char(' ')).toStdString();
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse)
{
    // Help wins wherever it stands: after the unknown --bogus=1, before the bad --size=0, and
    // after --version. --show-settings tolerates a source beside it but is weaker than help, since
    // together with --size=0 it is rejected in RejectsBadUsage.
    const QList<std::pair<QList<QByteArray>, CommandLine::Action>> cases{
        {{"--bogus=1", "--help"}, CommandLine::Action::showHelp},
        {{"-h"}, CommandLine::Action::showHelp},
        {{"a.jpg", "-h", "--size=0"}, CommandLine::Action::showHelp},
        {{"--version", "--help"}, CommandLine::Action::showHelp},
        {{"--version"}, CommandLine::Action::showVersion},
        {{"--show-settings", "a.jpg"}, CommandLine::Action::showSettings},
    };
    for (const auto &[arguments, action] : cases) {
        SCOPED_TRACE(joined(arguments).toStdString());
        const auto parsed = parseCommandLine(arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
        EXPECT_EQ(std::get<CommandLine>(parsed).action, action);
    }
}
