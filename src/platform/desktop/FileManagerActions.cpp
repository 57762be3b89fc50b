#include "platform/desktop/FileManagerActions.h"

#include "platform/desktop/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <utility>

namespace FileManagerActions {

namespace {

const QString actionName = QStringLiteral("Shrink with Dropkiln");
const QString thunarActionId = QStringLiteral("app.dropkiln.Dropkiln-shrink");
const QString iconName = QStringLiteral("app.dropkiln.Dropkiln");

QString xdgFolder(const char *variable, const QString &fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

// The indexes, in document order, of the <action> elements that carry our id; nothing when
// the document is not well-formed or its root is not <actions>.
std::optional<QSet<int>> ourThunarActions(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    QSet<int> ours;
    int depth = 0;
    int index = -1;
    QString id;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 1 && reader.name() != u"actions")
                return std::nullopt;
            if (depth == 2 && reader.name() == u"action") {
                ++index;
                id.clear();
            }
        } else if (reader.isCharacters() && depth == 3) {
            id += reader.text();
        } else if (reader.isEndElement()) {
            if (depth == 3 && reader.name() == u"unique-id" && id.trimmed() == thunarActionId)
                ours.insert(index);
            if (depth == 3)
                id.clear();
            --depth;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return ours;
}

void writeThunarAction(QXmlStreamWriter &writer, const QString &program)
{
    const auto child = [&writer](const QString &name, const QString &text) {
        writer.writeCharacters(QStringLiteral("\n\t"));
        writer.writeTextElement(name, text);
    };
    writer.writeStartElement(QStringLiteral("action"));
    child(QStringLiteral("icon"), iconName);
    child(QStringLiteral("name"), actionName);
    child(QStringLiteral("submenu"), QString());
    child(QStringLiteral("unique-id"), thunarActionId);
    // Thunar puts each file in %F into quotes of its own and splits the line as a shell
    // would, without running one.
    child(QStringLiteral("command"), shellQuoted(program) + QStringLiteral(" %F"));
    child(QStringLiteral("description"),
          QStringLiteral("Resize the images with Dropkiln's settings"));
    child(QStringLiteral("range"), QString());
    child(QStringLiteral("patterns"), QStringLiteral("*"));
    writer.writeCharacters(QStringLiteral("\n\t"));
    writer.writeEmptyElement(QStringLiteral("image-files"));
    writer.writeCharacters(QStringLiteral("\n"));
    writer.writeEndElement();
}

std::optional<QString> writeFile(const QString &path, const QByteArray &contents,
                                 QFileDevice::Permissions permissions)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return path + QStringLiteral(": the folder cannot be made");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() ||
        !file.setPermissions(permissions) || !file.commit())
        return path + QStringLiteral(": ") + file.errorString();
    return std::nullopt;
}

constexpr QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions executable =
    readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

std::optional<QString> mergeThunarActionsFile(const QString &path, const QString &program)
{
    QFile file(path);
    QByteArray existing;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return path + QStringLiteral(": ") + file.errorString();
        existing = file.readAll();
    }
    const std::optional<QByteArray> merged = mergedThunarActions(existing, program);
    if (!merged)
        return path + QStringLiteral(": not well-formed XML; left as it is");
    return writeFile(path, *merged, readable);
}

} // namespace

Folders fromEnvironment()
{
    return {xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")),
            xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"))};
}

QStringList imageTypes()
{
    return {
        QStringLiteral("image/jpeg"),
        QStringLiteral("image/png"),
        QStringLiteral("image/gif"),
        QStringLiteral("image/webp"),
        QStringLiteral("image/tiff"),
        QStringLiteral("image/heic"),
        QStringLiteral("image/heif"),
        QStringLiteral("image/avif"),
        QStringLiteral("image/jxl"),
        QStringLiteral("image/jp2"),
        QStringLiteral("image/bmp"),
        QStringLiteral("image/vnd.microsoft.icon"),
        QStringLiteral("image/x-portable-anymap"),
        QStringLiteral("image/x-portable-bitmap"),
        QStringLiteral("image/x-portable-graymap"),
        QStringLiteral("image/x-portable-pixmap"),
        QStringLiteral("image/svg+xml"),
        QStringLiteral("image/svg+xml-compressed"),
    };
}

QByteArray serviceMenu(const QString &execProgram)
{
    // KIO reads the name, the types and the actions, whatever the type; Application is the
    // one under which the desktop entry specification allows MimeType and Actions. Hidden
    // from application menus.
    // %F: every selected file as an argument of its own, quoted by the file manager.
    return (QStringLiteral("[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=") +
            actionName +
            QStringLiteral("\n"
                           "NoDisplay=true\n"
                           "Icon=") +
            iconName + QStringLiteral("\nMimeType=") + imageTypes().join(QLatin1Char(';')) +
            QStringLiteral(";\n"
                           "Actions=shrinkWithDropkiln;\n"
                           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                           "\n"
                           "[Desktop Action shrinkWithDropkiln]\n"
                           "Name=") +
            actionName + QStringLiteral("\nIcon=") + iconName + QStringLiteral("\nExec=") +
            execProgram + QStringLiteral(" %F\n"))
        .toUtf8();
}

std::optional<QByteArray> mergedThunarActions(const QByteArray &existing, const QString &program)
{
    QByteArray merged;
    QXmlStreamWriter writer(&merged);
    if (existing.trimmed().isEmpty()) {
        writer.writeStartDocument();
        writer.writeCharacters(QStringLiteral("\n"));
        writer.writeStartElement(QStringLiteral("actions"));
        writer.writeCharacters(QStringLiteral("\n"));
        writeThunarAction(writer, program);
        writer.writeCharacters(QStringLiteral("\n"));
        writer.writeEndElement();
        writer.writeEndDocument();
        return merged + '\n';
    }
    const std::optional<QSet<int>> ours = ourThunarActions(existing);
    if (!ours)
        return std::nullopt;
    // Everything else is copied token by token, so the user's actions stay as they were.
    QXmlStreamReader reader(existing);
    int depth = 0;
    int index = -1;
    int skippingFrom = 0; // the depth of an action of ours being left out, or 0
    bool skipped = false; // the token before was the end of one
    while (!reader.atEnd()) {
        reader.readNext();
        // The line an action of ours stood on goes with it.
        if (std::exchange(skipped, false) && reader.isWhitespace())
            continue;
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 2 && reader.name() == u"action" && ours->contains(++index))
                skippingFrom = depth;
        }
        if (reader.isEndElement() && depth == 1) {
            writeThunarAction(writer, program);
            writer.writeCharacters(QStringLiteral("\n"));
        }
        if (!skippingFrom && !reader.isEndDocument())
            writer.writeCurrentToken(reader);
        // The reader keeps no text outside the root.
        if (reader.isStartDocument())
            writer.writeCharacters(QStringLiteral("\n"));
        if (reader.isEndElement()) {
            if (depth == skippingFrom) {
                skippingFrom = 0;
                skipped = true;
            }
            --depth;
        }
    }
    writer.writeEndDocument();
    if (reader.hasError())
        return std::nullopt;
    if (!merged.endsWith('\n'))
        merged.append('\n');
    return merged;
}

QByteArray nautilusScript(const QString &program)
{
    // Nautilus passes the selected local files as arguments, relative to the folder it
    // starts the script in; the program makes them absolute.
    return (QStringLiteral("#!/bin/sh\n"
                           "# Shrink with Dropkiln: the selected images, with Dropkiln's "
                           "settings.\n"
                           "exec ") +
            shellQuoted(program) + QStringLiteral(" -- \"$@\"\n"))
        .toUtf8();
}

QString shellQuoted(const QString &program)
{
    QString quoted = program;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

Outcome install(const Folders &folders, const QString &program)
{
    Outcome outcome;
    const auto record = [&outcome](const QString &path, const std::optional<QString> &error) {
        if (error)
            outcome.errors.append(*error);
        else
            outcome.written.append(path);
    };
    // Each file is one line of text: a program path with a newline cannot be written into
    // any of them.
    if (!QDir::isAbsolutePath(program) || program.contains(QLatin1Char('\n')) ||
        program.contains(QChar::ReplacementCharacter)) {
        outcome.errors.append(QStringLiteral("The program's path cannot be written into a "
                                             "file manager's action: ") +
                              program);
        return outcome;
    }

    const QString serviceMenuPath =
        folders.dataHome + QStringLiteral("/kio/servicemenus/"
                                          "app.dropkiln.Dropkiln.desktop");
    record(serviceMenuPath,
           writeFile(serviceMenuPath, serviceMenu(XdgAutostart::execValueProgram(program)),
                     executable));

    const QString ucaPath = folders.configHome + QStringLiteral("/Thunar/uca.xml");
    // Thunar expands every % in its command, inside quotes too.
    record(ucaPath, program.contains(QLatin1Char('%'))
                        ? std::optional(ucaPath + QStringLiteral(": a program path with % cannot "
                                                                 "be written into a Thunar action"))
                        : mergeThunarActionsFile(ucaPath, program));

    const QString scriptPath = folders.dataHome + QStringLiteral("/nautilus/scripts/") + actionName;
    record(scriptPath, writeFile(scriptPath, nautilusScript(program), executable));
    return outcome;
}

} // namespace FileManagerActions
