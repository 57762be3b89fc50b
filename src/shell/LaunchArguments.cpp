/*
 * Turns the raw command line into one action, absolute byte paths and warnings, in a single pass.
 * Each argument is tried as an option, then as a file: URI, another URI, an absolute path and a
 * relative path. An argument that names no local file is skipped with a warning, while a usage
 * error ends the parse at once.
 */
#include "shell/LaunchArguments.h"

#include "platform/files/LocalPath.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

bool isFileUri(const QByteArray &argument)
{
    // The size test guards the index: "file:/a" passes, while "file:a" does not and is later
    // treated as a relative name. The scheme matches in any letter case.
    return argument.size() > 5 && argument.first(5).toLower() == "file:" && argument[5] == '/';
}

// scheme:// of a URI that names no local file (sftp://, smb://, https://).
bool isOtherUri(const QByteArray &argument)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    // Latin-1 maps each byte to one character, so names that are not UTF-8 can be matched too.
    return scheme.match(QString::fromLatin1(argument)).hasMatch();
}

} // namespace

LaunchArguments LaunchArguments::parse(const QList<QByteArray> &arguments,
                                       const QByteArray &workingDirectory)
{
    LaunchArguments result;
    // Replaces whatever was gathered so far: the files are dropped, earlier warnings give way to
    // this one message, and even a preceding --help loses.
    const auto fail = [&result](const QString &message) {
        result.action = Action::usageError;
        result.files.clear();
        result.warnings = {message};
        return result;
    };
    bool optionsEnded = false;
    for (const QByteArray &argument : arguments) {
        // A lone "-" is taken as a file name, and so is everything after "--", which lets a file
        // called "-x.jpg" be given.
        if (!optionsEnded && argument.startsWith('-') && argument != "-") {
            if (argument == "--") {
                optionsEnded = true;
            } else if (argument == "-h" || argument == "--help") {
                result.action = Action::help;
            } else if (argument == "--version") {
                // Help outranks the version, and both outrank the installation, whatever the
                // order: "--version --help" and "--help --version" both show the help.
                if (result.action != Action::help)
                    result.action = Action::version;
            } else if (argument == "--install-file-manager-actions") {
                if (result.action == Action::run)
                    result.action = Action::installFileManagerActions;
            } else {
                return fail(QStringLiteral("unknown option ") + LocalPath::display(argument));
            }
            continue;
        }
        if (argument.isEmpty())
            return fail(QStringLiteral("an empty file name"));
        if (isFileUri(argument)) {
            const QUrl url = QUrl::fromEncoded(argument);
            // The encoded path keeps every byte; file://host/path is on another machine.
            const QByteArray path =
                QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
            // Checked after decoding, since "%00" becomes a NUL byte only then, and system calls
            // would end the path there.
            if (!url.isValid() || (!url.host().isEmpty() && url.host() != u"localhost") ||
                !path.startsWith('/') || path.contains('\0')) {
                result.warnings.append(QStringLiteral("not a local file: ") +
                                       LocalPath::display(argument));
                continue;
            }
            result.files.append(path);
        } else if (isOtherUri(argument)) {
            result.warnings.append(QStringLiteral("not a local file: ") +
                                   LocalPath::display(argument));
        } else if (argument.contains('\0')) {
            return fail(QStringLiteral("a file name with a NUL byte"));
        } else if (argument.startsWith('/')) {
            result.files.append(argument);
        } else if (workingDirectory.startsWith('/')) {
            // Joined, not cleaned: "link/../photo.jpg" is for the file system to resolve.
            result.files.append(LocalPath::joined(workingDirectory, argument));
        } else {
            return fail(QStringLiteral("the current directory is unknown, so ") +
                        LocalPath::display(argument) + QStringLiteral(" cannot be found"));
        }
    }
    // With any other action the files are dropped, but warnings about skipped URIs stay in the
    // result.
    if (result.action != Action::run && result.action != Action::usageError)
        result.files.clear();
    return result;
}

QString LaunchArguments::usage()
{
    return QStringLiteral(
        "Usage: dropkiln [FILE|URI...]\n"
        "       dropkiln --install-file-manager-actions\n"
        "\n"
        "Without files, starts Dropkiln in the tray, or opens the running one's popover.\n"
        "With files, converts them with the current settings in the running Dropkiln\n"
        "(started first when none runs), as if they were dropped on it.\n"
        "\n"
        "  --install-file-manager-actions  add \"Shrink with Dropkiln\" to the context menus\n"
        "                                  of Dolphin, Thunar and Nautilus (your own folders)\n"
        "  -h, --help                      show this help\n"
        "  --version                       show the version\n");
}
