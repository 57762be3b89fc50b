// Runs the dropkiln-convert program itself.

#include "support/Fixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// What one run left behind. exitCode stays -1 unless the program exited by itself, out holds the
// non-empty lines of standard output, and err is standard error in one piece.
struct ProgramRun
{
    int exitCode = -1;
    QStringList out;
    QString err;
};

// Each test gets a fresh temporary folder that serves as the program's home, holds its
// configuration and takes the test's images, so no test sees the files of another.
class ConvertCommandTest : public ::testing::Test
{
protected:
    // Starts the program directly, without a shell, so spaces and percent signs in the arguments
    // need no quoting. It blocks until the program ends or two minutes have passed.
    ProgramRun convert(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keep the user's settings and Downloads folder out of it.
        environment.insert(QStringLiteral("HOME"), home.path());
        // HOME alone is not enough: an XDG_CONFIG_HOME inherited from the developer's session
        // would take precedence over the .config folder below it.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(DROPKILN_CONVERT_PATH), arguments);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so works
        // only in functions returning void.
        EXPECT_TRUE(process.waitForFinished(120000));
        ProgramRun run;
        // exitCode() means an exit status only after a normal exit. After a signal it would be the
        // signal's number, which could pass for a status, so -1 stands for that case.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput())
                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Runs the program through the shell, for arguments a QString cannot carry: the shell
    // expands the printf escapes in script into the program's argument bytes.
    QByteArray convertRaw(const QString &script, int *exitCode)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.filePath(QStringLiteral("config")));
        // Scripts name the program as "$CONVERT", so its build path never has to be quoted inside
        // the script text.
        environment.insert(QStringLiteral("CONVERT"), QStringLiteral(DROPKILN_CONVERT_PATH));
        process.setProcessEnvironment(environment);
        // Relative names in a script, and $PWD, refer to the temporary home.
        process.setWorkingDirectory(home.path());
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        EXPECT_TRUE(process.waitForFinished(120000));
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Only standard output is returned. A script whose error messages matter has to redirect
        // them to a file, as AnOutputThatCannotBeWrittenIsAFailure does.
        return process.readAllStandardOutput();
    }

    // Runs while home still exists; the QTemporaryDir destructor removes the folder itself
    // afterwards.
    void TearDown() override { Fixtures::removeContents(home.path()); }

    QString out() const { return home.filePath(QStringLiteral("out")); }
    // Sorted by name, so the expected lists must be in that order too, whatever order the files
    // were given or finished in.
    QStringList written() const { return QDir(out()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir home;
};

} // namespace

TEST_F(ConvertCommandTest, ConvertsABatchAndReportsEveryFile)
{
    const QString a = home.filePath(QStringLiteral("a.png"));
    const QString b = home.filePath(QStringLiteral("b.jpg"));
    // The longer side is fitted to 640, so 2000x1000 becomes 640x320. The 300x200 image is already
    // smaller and keeps its size, yet its name gets the same -640px suffix.
    ASSERT_TRUE(Fixtures::writeImage(a, 2000, 1000));
    ASSERT_TRUE(Fixtures::writeImage(b, 300, 200));

    const ProgramRun run =
        convert({QStringLiteral("--size=640"), QStringLiteral("--format"), QStringLiteral("jpeg"),
                 QStringLiteral("--output"), out(), a, b});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(written(),
              (QStringList{QStringLiteral("a-640px.jpeg"), QStringLiteral("b-640px.jpeg")}));
    ASSERT_GE(run.out.size(), 3);
    EXPECT_TRUE(run.out.filter(QStringLiteral("a-640px.jpeg (640x320, ")).size() == 1)
        << run.out.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.out.filter(QStringLiteral("b-640px.jpeg (300x200, ")).size() == 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("Saved 2 images")));
}

// The formats by their command-line names, through the program as a script uses it.
TEST_F(ConvertCommandTest, WritesWebpAvifAndJpegXl)
{
    const QString photo = home.filePath(QStringLiteral("photo.png"));
    // The fourth band is an alpha channel. It has to survive all three encoders, which the bands
    // check at the end of the loop confirms.
    ASSERT_TRUE(Fixtures::writeImage(photo, 800, 600, 4));
    // Each format is paired with the libvips loader expected to open the result, so the content is
    // checked and not just the suffix. AVIF is read by heifload because it uses the HEIF
    // container.
    const std::pair<const char *, const char *> cases[] = {
        {"webp", "webpload"}, {"avif", "heifload"}, {"jxl", "jxlload"}};
    for (const auto &[format, loader] : cases) {
        SCOPED_TRACE(format);
        const ProgramRun run = convert({QStringLiteral("--size=400"), QStringLiteral("--format"),
                                        QLatin1String(format), QStringLiteral("-o"), out(), photo});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QString name = QStringLiteral("photo-400px.") + QLatin1String(format);
        EXPECT_EQ(run.out.filter(name + QStringLiteral(" (400x300, ")).size(), 1)
            << run.out.join(QLatin1Char('\n')).toStdString();
        const auto info = Fixtures::imageInfo(QDir(out()).filePath(name));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->loader, QLatin1String(loader));
        EXPECT_EQ(info->bands, 4);
    }
}

TEST_F(ConvertCommandTest, ReportsNamesWithPercentSignsAsTheyAre)
{
    // Each name would change if it were treated as more than plain text: %1 is a placeholder for
    // QString::arg, and %2B and %20 are a plus sign and a space in a percent-encoded URL.
    const QStringList names = {QStringLiteral("scan%1.png"), QStringLiteral("a%2Bb.png"),
                               QStringLiteral("report%20final.png")};
    QStringList sources;
    for (const QString &name : names) {
        sources.append(home.filePath(name));
        ASSERT_TRUE(Fixtures::writeImage(sources.last(), 64, 48));
    }

    const ProgramRun run = convert(QStringList{QStringLiteral("--output"), out()} + sources);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(written(), (QStringList{QStringLiteral("a%2Bb-1280px.png"),
                                      QStringLiteral("report%20final-1280px.png"),
                                      QStringLiteral("scan%1-1280px.png")}));
    for (const QString &source : sources) {
        // Strips only the last suffix, as the program does when it names an output.
        const QString stem = QFileInfo(source).completeBaseName();
        const QString destination = QDir(out()).filePath(stem + QStringLiteral("-1280px.png"));
        // Joined with + because arg() would replace the %1 in scan%1.png. The byte count comes
        // from the file on disk, so the report is checked against what was really written.
        const QString line =
            source + QStringLiteral(" -> ") + destination + QStringLiteral(" (64x48, ") +
            QString::number(QFileInfo(destination).size()) + QStringLiteral(" bytes)");
        EXPECT_TRUE(run.out.contains(line)) << line.toStdString() << "\nin:\n"
                                            << run.out.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ConvertCommandTest, TakesFileNamesThatAreNotUtf8AsTheirBytes)
{
    const QByteArray base = QFile::encodeName(home.path());
    const QString plain = home.filePath(QStringLiteral("plain.png"));
    ASSERT_TRUE(Fixtures::writeImage(plain, 64, 48));
    // The image is written under an ASCII name and then moved, since a QString cannot carry bytes
    // such as 0xff that are not valid UTF-8.
    ASSERT_TRUE(Fixtures::moveTo(plain, base + "/bad\xff\xfename.png"));
    // A second one by a relative path, in a folder whose name is not UTF-8 either.
    ASSERT_EQ(::mkdir((base + "/d\xe9j\xe0").constData(), 0700), 0);
    // The first image was moved away, so plain.png has to be written again for the second case.
    ASSERT_TRUE(Fixtures::writeImage(plain, 64, 48));
    ASSERT_TRUE(Fixtures::moveTo(plain, base + "/d\xe9j\xe0/\xe9t\xe9.png"));

    int exitCode = -1;
    // printf takes octal escapes where the C++ strings use hexadecimal: \351 is 0xe9, \377 is
    // 0xff, \376 is 0xfe and \340 is 0xe0. The raw strings join into one command line, each ending
    // in the space that separates it from the next argument.
    const QByteArray output =
        convertRaw(QStringLiteral(R"sh("$CONVERT" --output "$(printf 'out\351')" )sh"
                                  R"sh("$PWD/$(printf 'bad\377\376name.png')" )sh"
                                  R"sh("$(printf 'd\351j\340/\351t\351.png')")sh"),
                   &exitCode);
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    const QByteArray folder = base + "/out\xe9";
    EXPECT_EQ(Fixtures::entryNames(folder),
              (QList<QByteArray>{"bad\xff\xfename-1280px.png", "\xe9t\xe9-1280px.png"}));
    // Reported by the same bytes, as ls and find print them.
    EXPECT_TRUE(output.contains(base + "/bad\xff\xfename.png -> " + folder +
                                "/bad\xff\xfename-1280px.png (64x48, "))
        << output.toStdString();
    // This source was given by a relative path but is reported by its absolute one.
    EXPECT_TRUE(output.contains(base + "/d\xe9j\xe0/\xe9t\xe9.png -> " + folder +
                                "/\xe9t\xe9-1280px.png (64x48, "))
        << output.toStdString();
}

TEST_F(ConvertCommandTest, AnyFailedFileMeansExitStatusOne)
{
    const QString a = home.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(Fixtures::writeImage(a, 50, 50));
    const QString text = home.filePath(QStringLiteral("plain-text.jpg"));
    // The suffix promises a JPEG, so the file is accepted as a source and fails only when its
    // content is read. The good image beside it must still be converted.
    ASSERT_TRUE(Fixtures::writeFile(text, "Only words, named like a photo.\n"));

    const ProgramRun run = convert({QStringLiteral("--output"), out(), a, text});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(written(), QStringList{QStringLiteral("a-1280px.png")});
    EXPECT_EQ(
        run.out.filter(QStringLiteral("plain-text.jpg: failed: cannot read the image")).size(), 1);
    EXPECT_EQ(run.out.filter(QStringLiteral("1 of 2 images failed")).size(), 1);
}

TEST_F(ConvertCommandTest, OneSavedFileSaysSoWithoutClaimingTheClipboard)
{
    const QString a = home.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(Fixtures::writeImage(a, 50, 50));
    const ProgramRun run = convert({QStringLiteral("--output"), out(), a});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.filter(QStringLiteral("Saved 1 image")).size(), 1);
    EXPECT_TRUE(run.out.filter(QStringLiteral("clipboard")).isEmpty());
}

TEST_F(ConvertCommandTest, BadUsageAndUnwritableFoldersExitWithTwoAndWriteNothing)
{
    const QString a = home.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(Fixtures::writeImage(a, 50, 50));

    const ProgramRun usage = convert({QStringLiteral("--quality"), QStringLiteral("5"), a});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(usage.err.contains(QLatin1String("--quality")));

    // A folder cannot be created below a regular file. Unlike a folder with its write permission
    // removed, this also fails for root.
    const ProgramRun folder = convert({QStringLiteral("--output"), a + QStringLiteral("/sub"), a});
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_TRUE(folder.err.contains(QLatin1String("cannot save the images")))
        << folder.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out()));
}

TEST_F(ConvertCommandTest, HelpAndVersion)
{
    const ProgramRun help = convert({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(
        help.out.join(QLatin1Char('\n')).contains(QLatin1String("Usage: dropkiln-convert")));
    const ProgramRun version = convert({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // Comparing the whole list shows that the version is the only line printed. The version macro
    // is a string literal that the compiler joins to the program's name.
    EXPECT_EQ(version.out, QStringList{QStringLiteral("dropkiln-convert " DROPKILN_VERSION)});
    EXPECT_TRUE(version.err.isEmpty()) << version.err.toStdString();
}

// A name can carry terminal commands (set the window title, clear the screen), and so can
// an error text: both are printed with their control characters escaped.
TEST_F(ConvertCommandTest, NamesAndMessagesReachTheTerminalWithoutControlCharacters)
{
    // ESC ] 0 ; starts the terminal sequence that sets the window title, and BEL (0x07) ends it.
    const QString titled = home.filePath(QStringLiteral("a\x1b]0;owned\x07.png"));
    ASSERT_TRUE(Fixtures::writeImage(titled, 64, 48));
    // ESC [ 2 J clears the screen. U+009B is the one-character form of ESC [ and is encoded in
    // UTF-8 as the bytes c2 9b, which is why the expected text below shows \xc2\x9b.
    const QString clearing = home.filePath(QStringLiteral("b\x1b[2J\u009b2J.jpg"));
    ASSERT_TRUE(Fixtures::writeFile(clearing, "not an image"));

    const ProgramRun run = convert({QStringLiteral("-o"), out(), titled, clearing});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QString printed = run.out.join(QLatin1Char('\n'));
    EXPECT_TRUE(printed.contains(home.path() + QStringLiteral("/a\\x1b]0;owned\\x07.png -> ")))
        << printed.toStdString();
    EXPECT_TRUE(
        printed.contains(home.path() + QStringLiteral("/b\\x1b[2J\\xc2\\x9b2J.jpg: failed")))
        << printed.toStdString();
    // Line ends are the only control characters left.
    for (const QString &text : {printed, run.err}) {
        // The Other_Control category covers U+0000 to U+001F as well as U+007F to U+009F, so a raw
        // U+009B would be caught here like a raw ESC.
        for (const QChar c : text)
            EXPECT_TRUE(c == QLatin1Char('\n') || c.category() != QChar::Other_Control)
                << "U+" << std::hex << int(c.unicode());
    }
}

TEST_F(ConvertCommandTest, AnOutputThatCannotBeWrittenIsAFailure)
{
    const QString a = home.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(Fixtures::writeImage(a, 50, 50));
    // One command for each kind of output: version, help, settings and the report of a conversion.
    const QStringList commands{
        QStringLiteral(R"sh("$CONVERT" --version)sh"),
        QStringLiteral(R"sh("$CONVERT" --help)sh"),
        QStringLiteral(R"sh("$CONVERT" --show-settings)sh"),
        QStringLiteral(R"sh("$CONVERT" -o out a.png)sh"),
    };
    for (const QString &command : commands) {
        SCOPED_TRACE(command.toStdString());
        int exitCode = -1;
        // /dev/full can be opened, but writing to it fails with ENOSPC. With buffered output the
        // error may appear only when the buffer is flushed, so a program that ignores that result
        // would exit with 0.
        convertRaw(command + QStringLiteral(R"sh( >/dev/full 2>err)sh"), &exitCode);
        // Status 2, as for bad usage; 1 is kept for batches in which a file failed.
        EXPECT_EQ(exitCode, 2);
        EXPECT_TRUE(Fixtures::readFile(home.filePath(QStringLiteral("err")))
                        .contains("dropkiln-convert: cannot write to standard output"));
    }
}

// A FIFO where the settings file belongs blocks whoever opens it for reading.
TEST_F(ConvertCommandTest, HelpAndVersionNeverReadTheSettings)
{
    // Must match the XDG_CONFIG_HOME that convert() sets, or the program would look elsewhere and
    // the test would prove nothing.
    const QString settings = home.filePath(QStringLiteral("config/dropkiln/settings.json"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    // No process ever opens the FIFO for writing, so a program that opened it for a plain blocking
    // read would hang until convert() gives up.
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);

    const ProgramRun help = convert({QStringLiteral("-h")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.join(QLatin1Char('\n')).contains(QLatin1String("Usage:")));
    const ProgramRun version = convert({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringList{QStringLiteral("dropkiln-convert " DROPKILN_VERSION)});

    // Converting goes on with the default settings, and says why.
    const QString a = home.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(Fixtures::writeImage(a, 50, 50));
    // The same FIFO is still in place, so finishing at all shows that the program does not wait
    // for a writer.
    const ProgramRun converted = convert({QStringLiteral("-o"), out(), a});
    EXPECT_EQ(converted.exitCode, 0);
    EXPECT_EQ(written(), QStringList{QStringLiteral("a-1280px.png")});
    EXPECT_TRUE(converted.err.contains(QLatin1String("cannot read the settings file")))
        << converted.err.toStdString();
}

TEST_F(ConvertCommandTest, FindsItsHelperWhenInstalledUnderAFolderThatIsNotUtf8)
{
    // A copy of the program and of the SVG helper, laid out as an installation under a
    // folder whose name is Latin-1.
    ASSERT_TRUE(Fixtures::writeFile(
        home.filePath(QStringLiteral("drawing.svg")),
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><rect width="20" height="10" fill="red"/></svg>)"));
    int exitCode = -1;
    // With set -e the first failing step ends the script, and its status arrives as exitCode, so a
    // failed copy is not mistaken for success. The program goes to bin and the helper to
    // libexec/dropkiln under one prefix, the same relative positions as in the build tree. \351 is
    // the single byte 0xe9, which makes the folder's name invalid UTF-8.
    const QByteArray out = convertRaw(QStringLiteral(R"sh(set -e; prefix="$PWD/$(printf 'caf\351')"
mkdir -p "$prefix/bin" "$prefix/libexec/dropkiln"
cp "$CONVERT" "$prefix/bin/"
cp "$(dirname "$CONVERT")/../libexec/dropkiln/dropkiln-draw-svg" "$prefix/libexec/dropkiln/"
"$prefix/bin/dropkiln-convert" --size 40 --format png -o out drawing.svg)sh"),
                                      &exitCode);
    EXPECT_EQ(exitCode, 0) << out.constData();
    // Checked as a file as well as by exit status, because the drawing is what shows that the
    // helper was found and run.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("out/drawing-40px.png"))))
        << out.constData();
}
