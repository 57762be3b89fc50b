#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Launch at login through the XDG autostart specification: a desktop entry named after the
// application id in $XDG_CONFIG_HOME/autostart, whose Exec is this program's absolute path.
// An entry of the same name in a system autostart folder ($XDG_CONFIG_DIRS) applies until
// the user's folder overrides it.
//
// A value: it holds only paths and the session's desktop names, and reads the files anew on
// every call, so a change made elsewhere (a session settings tool) shows at once.
class XdgAutostart
{
public:
    enum class Status {
        notRegistered,    // no entry
        enabled,          // an entry that starts a program that exists
        requiresApproval, // an entry that is switched off (Hidden, not for this desktop, ...)
        notFound,         // an entry whose program is missing
    };

    struct Error
    {
        QString message; // for the user, says what failed and why
    };

    XdgAutostart(QString userAutostartFolder, QStringList systemAutostartFolders,
                 QString programPath, QStringList currentDesktops);

    // For the running program in the current session, from the XDG environment variables.
    static XdgAutostart forThisProgram();

    static QString entryFileName(); // app.dropkiln.Dropkiln.desktop

    QString userEntryPath() const;

    Status status() const;

    // Writes the user's entry for this program, replacing whatever entry was there.
    std::optional<Error> registerProgram() const;

    // Removes the user's entry, or, where a system entry would then apply, overrides it with
    // a hidden one.
    std::optional<Error> unregisterProgram() const;

    // The desktop entry that starts programPath; nothing for a path that an Exec line cannot
    // hold (a newline; bytes that are not UTF-8, shown as U+FFFD: the entry is UTF-8 text).
    static std::optional<QString> entryContents(const QString &programPath);

    // programPath as the program of an Exec value, quoted where it holds a reserved
    // character, before the general escaping of desktop entry values.
    static QString quotedExecProgram(const QString &programPath);
    // quotedExecProgram() with the general escaping of values: as it stands after "Exec=".
    static QString execValueProgram(const QString &programPath);

    // The program (first argument) of an Exec value as it stands in the file; nothing when
    // the quoting is broken.
    static std::optional<QString> execProgram(const QString &execValue);

private:
    std::optional<QString> effectiveEntryPath() const;

    QString m_userFolder;
    QStringList m_systemFolders;
    QString m_programPath;
    QStringList m_currentDesktops;
};
