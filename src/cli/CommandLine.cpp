#include "cli/CommandLine.h"

#include "platform/files/LocalPath.h"

namespace {

std::optional<qint64> parseInteger(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

QUrl absoluteFileUrl(const QByteArray &path)
{
    return LocalPath::toUrl(LocalPath::absoluteClean(path));
}

constexpr qint64 maxSize = 100000;

} // namespace

QString usageText(const ConversionOptions &defaults)
{
    return QStringLiteral(
               "Usage: dropkiln-convert [options] FILE...\n"
               "Shrinks images so that their longest side fits, re-encodes them and writes them\n"
               "into the output folder under new names. Never overwrites a file.\n"
               "\n"
               "Options (the defaults are the tray application's settings):\n"
               "  --size N            longest side in pixels (default %1)\n"
               "  --quality PERCENT   quality of lossy formats, 10 to 100 (default %2)\n"
               "  --format FORMAT     original, jpeg, png, heic or tiff (default %3)\n"
               "  --output DIR        output folder (default %4)\n"
               "  --show-settings     print the tray application's settings as JSON\n"
               "  --help              show this help\n"
               "  --version           show the version\n"
               "\n"
               "Exit status: 0 when every file was saved, 1 when any file failed,\n"
               "2 for bad usage or when the output folder could not be written.\n")
        .arg(QString::number(defaults.maxPixelSize),
             QString::number(qRound(defaults.quality * 100)),
             OutputFormats::rawValue(defaults.format),
             LocalPath::display(LocalPath::fromUrl(defaults.outputFolder)));
}

std::variant<CommandLine, CommandLineError> parseCommandLine(const QList<QByteArray> &arguments,
                                                             const ConversionOptions &defaults)
{
    // Asking for help, the version or the settings answers that, whatever else the line holds.
    const QList<QByteArray> optionsPart = arguments.mid(0, arguments.indexOf("--"));
    if (optionsPart.contains("--help"))
        return CommandLine{CommandLine::Action::showHelp, defaults, {}};
    if (optionsPart.contains("--version"))
        return CommandLine{CommandLine::Action::showVersion, defaults, {}};
    if (optionsPart.contains("--show-settings"))
        return CommandLine{CommandLine::Action::showSettings, defaults, {}};

    CommandLine command;
    command.options = defaults;
    bool onlyFilesFollow = false;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray &raw = arguments[i];
        if (onlyFilesFollow || !raw.startsWith("--")) {
            command.sources.append(absoluteFileUrl(raw));
            continue;
        }
        if (raw == "--") {
            onlyFilesFollow = true;
            continue;
        }
        // --name VALUE or --name=VALUE; the value stays bytes, for --output.
        QString argument = QString::fromUtf8(raw);
        QByteArray rawValue;
        const qsizetype equals = raw.indexOf('=');
        if (equals >= 0) {
            rawValue = raw.mid(equals + 1);
            argument = QString::fromUtf8(raw.left(equals));
        } else if (i + 1 < arguments.size()) {
            rawValue = arguments[++i];
        } else {
            return CommandLineError{QStringLiteral("%1 needs a value").arg(argument)};
        }
        const QString value = QString::fromUtf8(rawValue);

        if (argument == QLatin1String("--size")) {
            const auto size = parseInteger(value);
            if (!size || *size < 1 || *size > maxSize)
                return CommandLineError{
                    QStringLiteral("--size must be a whole number from 1 to %1").arg(maxSize)};
            command.options.maxPixelSize = *size;
        } else if (argument == QLatin1String("--quality")) {
            const auto percent = parseInteger(value);
            if (!percent || *percent < 10 || *percent > 100)
                return CommandLineError{
                    QStringLiteral("--quality must be a whole number from 10 to 100")};
            command.options.quality = double(*percent) / 100.0;
        } else if (argument == QLatin1String("--format")) {
            const auto format = OutputFormats::fromRawValue(value);
            if (!format)
                return CommandLineError{
                    QStringLiteral("--format must be one of original, jpeg, png, heic, tiff")};
            command.options.format = *format;
        } else if (argument == QLatin1String("--output")) {
            if (rawValue.isEmpty())
                return CommandLineError{QStringLiteral("--output needs a folder")};
            command.options.outputFolder = absoluteFileUrl(rawValue);
        } else {
            return CommandLineError{QStringLiteral("unknown option %1").arg(argument)};
        }
    }
    if (command.sources.isEmpty())
        return CommandLineError{QStringLiteral("no files given")};
    return command;
}
