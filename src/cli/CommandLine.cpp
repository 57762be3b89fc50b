/*
 * Turns the raw arguments of the command line converter into a CommandLine or a single error
 * message. parseCommandLine walks the arguments once: files are collected as URLs, setValue checks
 * and stores option values, and setFlag only notes what was asked for. What to do is decided after
 * the walk, so the position of a flag does not matter. Values that were not given stay unset, and
 * CommandLine::options later lays the given ones over the caller's defaults.
 */
#include "cli/CommandLine.h"

#include "platform/files/LocalPath.h"
#include "settings/SettingRanges.h"

namespace {

// Gives nothing for text that is empty, has trailing letters such as "12x", or does not fit 64
// bits, so callers need only one check before the range test.
std::optional<qint64> parseInteger(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

QUrl absoluteFileUrl(const QByteArray &path)
{
    return LocalPath::toUrl(LocalPath::absoluteClean(path));
}

// "original, jpeg, png, ..." in the order the format picker lists them.
QString formatNames()
{
    // Built from the list of formats, so the error message for --format follows that list without
    // being edited.
    QStringList names;
    for (OutputFormat format : OutputFormats::allCases())
        names.append(OutputFormats::rawValue(format));
    return names.join(QLatin1String(", "));
}

// Each value is checked as the whole number it is, before anything narrows it.
std::optional<QString> setValue(CommandLine &command, const QByteArray &option,
                                const QByteArray &value)
{
    // Returns the message to show, or nothing on success. The command is changed only after a
    // value has passed its check, and a repeated option overwrites the earlier value.
    if (option == "--size") {
        const auto size = parseInteger(value);
        if (!size || !SettingRanges::isPixelSize(*size))
            return QStringLiteral("--size must be a whole number from %1 to %2")
                .arg(SettingRanges::minimumPixelSize)
                .arg(SettingRanges::maximumPixelSize);
        // Narrowing is harmless only after the range check: 4294967297 cut to 32 bits would be 1
        // and pass as a valid size.
        command.maxPixelSize = *size;
    } else if (option == "--quality") {
        const auto percent = parseInteger(value);
        if (!percent || !SettingRanges::isQualityPercent(*percent))
            return QStringLiteral("--quality must be a whole number from %1 to %2")
                .arg(SettingRanges::minimumQualityPercent)
                .arg(SettingRanges::maximumQualityPercent);
        command.qualityPercent = *percent;
    } else if (option == "--format") {
        const auto format = OutputFormats::fromRawValue(QString::fromUtf8(value));
        if (!format)
            return QStringLiteral("--format must be one of %1").arg(formatNames());
        command.format = *format;
    } else {
        // Reached for --output without testing the name, so callers may pass only options that
        // takesValue accepts. A new option with a value needs a branch above as well as an entry
        // there. An empty folder comes from "--output=" or an empty argument.
        if (value.isEmpty())
            return QStringLiteral("--output needs a folder");
        command.outputFolder = absoluteFileUrl(value);
    }
    return std::nullopt;
}

bool takesValue(const QByteArray &option)
{
    return option == "--size" || option == "--quality" || option == "--format" ||
           option == "--output";
}

// What the flags asked for, kept apart from the command until all arguments have been seen,
// because their precedence does not depend on their order.
struct Flags
{
    bool help = false;
    bool version = false;
    bool settings = false;
};

// A flag, or nothing when option is none.
bool setFlag(Flags &flags, const QByteArray &option)
{
    if (option == "--help")
        flags.help = true;
    else if (option == "--version")
        flags.version = true;
    else if (option == "--show-settings")
        flags.settings = true;
    else
        return false;
    return true;
}

} // namespace

// Overlays the values given on the command line on the defaults, and leaves the rest as passed in.
// The percentage becomes a fraction here, so 85 turns into 0.85.
ConversionOptions CommandLine::options(const ConversionOptions &defaults) const
{
    ConversionOptions options = defaults;
    if (maxPixelSize)
        options.maxPixelSize = *maxPixelSize;
    if (qualityPercent)
        options.quality = double(*qualityPercent) / 100.0;
    if (format)
        options.format = *format;
    if (outputFolder)
        options.outputFolder = *outputFolder;
    return options;
}

QString usageText()
{
    // The ranges and format names are written out here, unlike in the error messages, which take
    // them from SettingRanges and OutputFormats. A change there has to be repeated in this text.
    return QStringLiteral(
        "Usage: dropkiln-convert [options] FILE...\n"
        "Shrinks images so that their longest side fits, re-encodes them and writes them\n"
        "into the output folder under new names. Never overwrites a file.\n"
        "\n"
        "Options (each defaults to the tray application's setting; see --show-settings):\n"
        "  --size N            longest side in pixels, 1 to 100000\n"
        "  --quality PERCENT   quality of lossy formats, 10 to 100\n"
        "  --format FORMAT     original, jpeg, png, heic, tiff, webp, avif or jxl\n"
        "  -o, --output DIR    output folder\n"
        "  --show-settings     print the tray application's settings as JSON\n"
        "  -h, --help          show this help\n"
        "  --version           show the version\n"
        "An option's value is the next argument, whatever it looks like, or follows '='\n"
        "(-oDIR for -o). Every argument after '--' is a file.\n"
        "\n"
        "Control characters in printed names and messages are shown as \\xNN, one per\n"
        "byte, and a backslash as \\\\.\n"
        "\n"
        "Exit status: 0 when every file was saved, 1 when any file failed (for\n"
        "--show-settings: when the settings file could not be read), 2 for bad usage or\n"
        "when the output folder or the standard output could not be written.\n");
}

// Expects the arguments without the program's name, since the element at index 0 is parsed like
// the others.
std::variant<CommandLine, CommandLineError> parseCommandLine(const QList<QByteArray> &arguments)
{
    CommandLine command;
    Flags flags;
    std::optional<QString> firstError;
    // Keeps the first error and lets parsing go on, so that a --help or --version further along is
    // still found and wins over it.
    const auto fail = [&](const QString &message) {
        if (!firstError)
            firstError = message;
    };

    bool onlyFilesFollow = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray &raw = arguments[i];
        // A lone "-" counts as a file name, not as an option.
        if (onlyFilesFollow || !raw.startsWith('-') || raw == "-") {
            command.sources.append(absoluteFileUrl(raw));
        } else if (raw == "--") {
            onlyFilesFollow = true;
        } else if (raw.startsWith("--")) {
            // Only the first '=' separates, so "--output=a=b" names the folder "a=b".
            const qsizetype equals = raw.indexOf('=');
            const QByteArray option = equals >= 0 ? raw.left(equals) : raw;
            if (takesValue(option)) {
                if (equals >= 0) {
                    if (const auto error = setValue(command, option, raw.mid(equals + 1)))
                        fail(*error);
                } else if (i + 1 < arguments.size()) {
                    // Advancing i consumes the next argument even if it looks like an option: in
                    // "--output --help" the folder is called "--help" and no help is shown.
                    if (const auto error = setValue(command, option, arguments[++i]))
                        fail(*error);
                } else {
                    fail(QStringLiteral("%1 needs a value").arg(QString::fromUtf8(option)));
                }
            } else if (!setFlag(flags, option)) {
                fail(QStringLiteral("unknown option %1").arg(QString::fromUtf8(option)));
            } else if (equals >= 0) {
                // The flag has already been set by now, so "--help=x" still shows the help, while
                // "--show-settings=x" ends in this error.
                fail(QStringLiteral("%1 takes no value").arg(QString::fromUtf8(option)));
            }
        } else {
            // A cluster of short options, as "-h" or "-oDIR".
            for (qsizetype at = 1; at < raw.size(); ++at) {
                if (raw[at] == 'h') {
                    flags.help = true;
                } else if (raw[at] == 'o') {
                    // Whatever follows the letter is the value, including an '=': "-oDIR" names
                    // "DIR", and "-o=DIR" names "=DIR".
                    if (at + 1 < raw.size()) {
                        if (const auto error = setValue(command, "--output", raw.mid(at + 1)))
                            fail(*error);
                    } else if (i + 1 < arguments.size()) {
                        if (const auto error = setValue(command, "--output", arguments[++i]))
                            fail(*error);
                    } else {
                        fail(QStringLiteral("-o needs a value"));
                    }
                    // The value has used up the rest of the cluster, so its letters must not be
                    // read as options.
                    break;
                } else {
                    fail(QStringLiteral("unknown option -%1")
                             .arg(QString::fromUtf8(raw.mid(at, 1))));
                    // Letters after an unknown one are not looked at, so "-xh" reports x and shows
                    // no help, while "-hx" shows it.
                    break;
                }
            }
        }
    }

    // The order of these checks is the precedence: help, version, the first error, settings, then
    // conversion. Help and version return a fresh command, so files and values collected on the
    // way are dropped.
    if (flags.help)
        return CommandLine{CommandLine::Action::showHelp, {}, {}, {}, {}, {}};
    if (flags.version)
        return CommandLine{CommandLine::Action::showVersion, {}, {}, {}, {}, {}};
    if (firstError)
        return CommandLineError{*firstError};
    if (flags.settings) {
        command.action = CommandLine::Action::showSettings;
        // Files given along with --show-settings are ignored. This branch comes before the check
        // for missing files because it needs none.
        command.sources.clear();
        return command;
    }
    if (command.sources.isEmpty())
        return CommandLineError{QStringLiteral("no files given")};
    return command;
}
