#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// "Shrink with Dropkiln" in the context menus of the common file managers, written into the
// user's own folders only:
// - Dolphin (KDE): a service menu in $XDG_DATA_HOME/kio/servicemenus, executable, as KDE
//   Frameworks 5.85 and later require of service menus outside the system's folders;
// - Thunar: a custom action merged into $XDG_CONFIG_HOME/Thunar/uca.xml, keeping every
//   action already there;
// - Nautilus (GNOME Files): a script in $XDG_DATA_HOME/nautilus/scripts.
// Each hands the selected files to the program as separate arguments, never through a
// shell that would split or expand their names.
namespace FileManagerActions {

struct Folders
{
    QString dataHome;   // $XDG_DATA_HOME, ~/.local/share
    QString configHome; // $XDG_CONFIG_HOME, ~/.config
};

// From the XDG variables; a relative or empty value counts as unset, as the specification
// says.
Folders fromEnvironment();

struct Outcome
{
    QStringList written; // the files written, in the order above
    QStringList errors;  // one line each: what could not be written, and why
};

// Writes all three for program (an absolute path; UTF-8, as all three files are text).
Outcome install(const Folders &folders, const QString &program);

// The MIME types Dropkiln reads, as a desktop entry lists them.
QStringList imageTypes();

// The service menu that runs exec (a program as an Exec value holds it) on the selection.
QByteArray serviceMenu(const QString &execProgram);

// existing (the contents of uca.xml, empty when there is none) with our action in it,
// replacing an earlier one of ours; nothing when existing is not well-formed XML with an
// <actions> root, which is then left alone.
std::optional<QByteArray> mergedThunarActions(const QByteArray &existing, const QString &program);

QByteArray nautilusScript(const QString &program);

// program quoted for a POSIX shell: in single quotes, each ' as '\''.
QString shellQuoted(const QString &program);

} // namespace FileManagerActions
