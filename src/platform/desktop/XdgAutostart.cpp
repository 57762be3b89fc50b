/*
 * Reports, creates and withdraws the desktop entry that makes a session start this program at
 * login. status() finds the entry in force, parses it into unescaped keys, checks the switches
 * that turn it off and then whether its Exec program can be run. registerProgram() goes the other
 * way: it quotes the program's path for Exec, escapes the result for the file and writes it to the
 * user's folder. Reading has to undo these two layers in the opposite order, general escapes first
 * and Exec quoting second, or paths with special characters come back changed.
 */
#include "platform/desktop/XdgAutostart.h"

#include "platform/files/LocalPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Names the entry file and fills its Icon key. Entries already on disk are found by this id alone,
// so a changed id would leave them in place, unseen by status() and unregisterProgram().
const QString applicationId = QStringLiteral("app.dropkiln.Dropkiln");

// Characters that an Exec argument may hold only inside double quotes.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// The general escapes of a desktop entry's string values: \s \n \t \r \\.
QString unescapeValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Moving past the escaped character here keeps it from being read again: two backslashes
        // followed by n give one backslash and an n, not a newline.
        switch (value[++i].unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        // Unknown escapes keep their backslash, so \; stays \; in the result.
        default:
            out += QLatin1Char('\\');
            out += value[i];
        }
    }
    return out;
}

// Undone by unescapeValue(). Newlines pass through unchanged, so callers must keep them out, as
// entryContents() does. Spaces need no escape here: a path that holds one is already in double
// quotes, which also shields it from the trimming in readEntry().
QString escapeValue(const QString &value)
{
    QString out;
    for (QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// The unlocalised keys of the [Desktop Entry] group, values unescaped. Nothing when the file
// cannot be read.
std::optional<QHash<QString, QString>> readEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QHash<QString, QString> keys;
    bool inEntryGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header, such as that of a desktop action, ends the entry group, so
            // an Exec line there cannot pass for the entry's own.
            inEntryGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines with no equals sign and lines with nothing before it.
        if (!inEntryGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first of duplicate keys wins. A localised key such as Name[de] is stored under that
        // whole name and so cannot displace Name.
        if (!keys.contains(key))
            keys.insert(key, unescapeValue(QStringView(line).mid(equals + 1).trimmed()));
    }
    return keys;
}

// Only the exact text "true" counts; a missing key reads as an empty string and is false.
bool isTrue(const QHash<QString, QString> &entry, const QString &key)
{
    return entry.value(key) == QLatin1String("true");
}

// A missing key and an empty value both give an empty list, and the usual closing semicolon adds
// no empty item.
QStringList listValue(const QHash<QString, QString> &entry, const QString &key)
{
    return entry.value(key).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// False as soon as either list is empty. status() relies on this for a session that names no
// desktop.
bool intersects(const QStringList &a, const QStringList &b)
{
    for (const QString &item : a)
        if (b.contains(item, Qt::CaseInsensitive))
            return true;
    return false;
}

QString writeFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("Couldn't write ") + path + QStringLiteral(": ") + reason;
}

} // namespace

XdgAutostart::XdgAutostart(QString userAutostartFolder, QStringList systemAutostartFolders,
                           QString programPath, QStringList currentDesktops)
    : m_userFolder(std::move(userAutostartFolder))
    , m_systemFolders(std::move(systemAutostartFolders))
    , m_programPath(std::move(programPath))
    , m_currentDesktops(std::move(currentDesktops))
{}

XdgAutostart XdgAutostart::forThisProgram()
{
    // Per the base directory specification: $XDG_CONFIG_HOME or ~/.config, then each of
    // $XDG_CONFIG_DIRS or /etc/xdg.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The specification has relative paths ignored, so one is treated like an unset variable.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    QStringList systemFolders;
    QStringList configDirs =
        qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (configDirs.isEmpty())
        configDirs = {QStringLiteral("/etc/xdg")};
    // Relative folders are dropped one by one, after the fallback was decided: a list of nothing
    // but relative paths leaves no system folders, not /etc/xdg.
    for (const QString &dir : std::as_const(configDirs))
        if (QDir::isAbsolutePath(dir))
            systemFolders.append(dir + QStringLiteral("/autostart"));
    return XdgAutostart(
        configHome + QStringLiteral("/autostart"), systemFolders,
        // Bytes that are not UTF-8 show as U+FFFD, which entryContents() refuses: Qt's own
        // applicationFilePath() is empty for such a path.
        LocalPath::display(LocalPath::runningProgram()),
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts));
}

QString XdgAutostart::entryFileName()
{
    return applicationId + QStringLiteral(".desktop");
}

QString XdgAutostart::userEntryPath() const
{
    return QDir(m_userFolder).filePath(entryFileName());
}

// The first entry found hides the rest completely; keys are not merged across folders. So a hidden
// entry in the user's folder is enough to switch a system one off.
std::optional<QString> XdgAutostart::effectiveEntryPath() const
{
    // The user's folder overrides the system ones, and earlier system folders later ones.
    if (QFileInfo::exists(userEntryPath()))
        return userEntryPath();
    for (const QString &folder : m_systemFolders) {
        const QString path = QDir(folder).filePath(entryFileName());
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

// The switches are checked before the program, so an entry that is both switched off and points to
// a missing program gives requiresApproval.
XdgAutostart::Status XdgAutostart::status() const
{
    const std::optional<QString> path = effectiveEntryPath();
    if (!path)
        return Status::notRegistered;
    // An entry that exists but cannot be opened counts as notFound, not as notRegistered.
    const auto entry = readEntry(*path);
    if (!entry)
        return Status::notFound;

    // Switched off by the user or a settings tool, or not meant for this desktop: the
    // session will not start it until it is registered again.
    const bool switchedOff =
        isTrue(*entry, QStringLiteral("Hidden")) ||
        entry->value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false") ||
        (entry->contains(QStringLiteral("OnlyShowIn")) &&
         !intersects(listValue(*entry, QStringLiteral("OnlyShowIn")), m_currentDesktops)) ||
        intersects(listValue(*entry, QStringLiteral("NotShowIn")), m_currentDesktops);
    if (switchedOff)
        return Status::requiresApproval;

    // OnlyShowIn excludes by default: present but empty, or in a session without desktop names, it
    // switches the entry off. NotShowIn does so only on a match, and X-GNOME-Autostart-enabled
    // only when it says "false".
    const std::optional<QString> program = execProgram(entry->value(QStringLiteral("Exec")));
    if (!program || program->isEmpty())
        return Status::notFound;
    // A bare program name is looked up in PATH, which gives an empty string when nothing matches.
    const QString executable =
        QDir::isAbsolutePath(*program) ? *program : QStandardPaths::findExecutable(*program);
    const QFileInfo info(executable);
    if (executable.isEmpty() || !info.isFile() || !info.isExecutable())
        return Status::notFound;
    return Status::enabled;
}

// The contents are made first, so a path that cannot be written as an entry fails before the disk
// is touched. The new entry has no Hidden, OnlyShowIn or NotShowIn key, which is how registering
// again lifts an earlier switch-off.
std::optional<XdgAutostart::Error> XdgAutostart::registerProgram() const
{
    const std::optional<QString> contents = entryContents(m_programPath);
    if (!contents)
        return Error{QStringLiteral("The program's path cannot be started at login: ") +
                     m_programPath};
    if (!QDir().mkpath(m_userFolder))
        return Error{writeFailure(userEntryPath(), QStringLiteral("the folder cannot be made"))};
    // QSaveFile writes to a temporary file that commit() renames over the entry, so a failure on
    // the way leaves the earlier entry whole.
    QSaveFile file(userEntryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(contents->toUtf8()) < 0 || !file.commit())
        return Error{writeFailure(userEntryPath(), file.errorString())};
    return std::nullopt;
}

// Afterwards status() gives notRegistered when no system entry exists, but requiresApproval when
// one does, because the hidden override is then the entry in force.
std::optional<XdgAutostart::Error> XdgAutostart::unregisterProgram() const
{
    bool systemEntry = false;
    for (const QString &folder : m_systemFolders)
        systemEntry = systemEntry || QFileInfo::exists(QDir(folder).filePath(entryFileName()));

    if (systemEntry) {
        // Removing the user's entry would bring the system one back into force.
        QSaveFile file(userEntryPath());
        const QByteArray hidden = "[Desktop Entry]\nType=Application\nName=Dropkiln\nHidden=true\n";
        if (!QDir().mkpath(m_userFolder) || !file.open(QIODevice::WriteOnly) ||
            file.write(hidden) < 0 || !file.commit())
            return Error{writeFailure(userEntryPath(), file.errorString())};
        return std::nullopt;
    }
    // A user entry that is already gone counts as success.
    QFile file(userEntryPath());
    if (file.exists() && !file.remove())
        return Error{QStringLiteral("Couldn't remove ") + userEntryPath() + QStringLiteral(": ") +
                     file.errorString()};
    return std::nullopt;
}

// For example, /opt/a $b becomes "/opt/a \$b" with the quotes, while /opt/50%/b only becomes
// /opt/50%%/b, as a percent sign alone calls for no quotes.
QString XdgAutostart::quotedExecProgram(const QString &programPath)
{
    const bool needsQuotes = std::any_of(programPath.begin(), programPath.end(), isReserved);
    QString argument;
    for (QChar c : programPath) {
        // Inside double quotes, these four must carry a backslash.
        if (needsQuotes && (c == QLatin1Char('"') || c == QLatin1Char('`') ||
                            c == QLatin1Char('$') || c == QLatin1Char('\\')))
            argument += QLatin1Char('\\');
        argument += c;
        // A percent sign would start a field code.
        if (c == QLatin1Char('%'))
            argument += QLatin1Char('%');
    }
    return needsQuotes ? QLatin1Char('"') + argument + QLatin1Char('"') : argument;
}

// The backslashes added by the quoting are doubled here: \$ stands as \\$ in the file.
QString XdgAutostart::execValueProgram(const QString &programPath)
{
    return escapeValue(quotedExecProgram(programPath));
}

// The path must be absolute, since the session starts the entry from a working directory and PATH
// of its own.
std::optional<QString> XdgAutostart::entryContents(const QString &programPath)
{
    // A newline can be neither quoted in an Exec argument nor kept in a one-line value.
    if (programPath.contains(QLatin1Char('\n')) ||
        programPath.contains(QChar::ReplacementCharacter) || !QDir::isAbsolutePath(programPath))
        return std::nullopt;
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Dropkiln\n"
                          "Comment=Drop images, get them smaller\n"
                          "Icon=") +
           applicationId +
           QStringLiteral("\n"
                          "Exec=") +
           execValueProgram(programPath) +
           QStringLiteral("\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n");
}

// Takes the value with general escapes already undone, as readEntry() returns it. Arguments after
// the program are ignored. An empty value gives an empty program, which status() reports as
// notFound.
std::optional<QString> XdgAutostart::execProgram(const QString &execValue)
{
    const QString value = execValue.trimmed();
    if (!value.startsWith(QLatin1Char('"'))) {
        // Without quotes the program ends at the first space, and backslashes have no special
        // meaning.
        QString program = value.section(QLatin1Char(' '), 0, 0);
        return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    QString program;
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('"'))
            return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
        // The character after a backslash is taken literally, so an escaped quote does not end the
        // argument.
        if (c == QLatin1Char('\\') && i + 1 < value.size())
            program += value[++i];
        else
            program += c;
    }
    return std::nullopt; // no closing quote
}
