/*
 * Fills ViewServices with working desktop calls, so a default-constructed one can show dialogs,
 * open folders and quit without further wiring.
 */
#include "ui/ViewServices.h"

#include "intake/ImageFileChooser.h"
#include "ui/AboutDialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace {

std::optional<QUrl> chooseFolderInDialog(QWidget *parent, const QUrl &start)
{
    const QUrl chosen =
        QFileDialog::getExistingDirectoryUrl(parent, QString(), start, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace

// paste and canPaste stay empty here. Test them before calling, since an empty std::function
// throws std::bad_function_call.
ViewServices::ViewServices()
    : chooseImageFiles(::chooseImageFiles)
    , chooseFolder(chooseFolderInDialog)
    , openFolder([](const QUrl &folder) { QDesktopServices::openUrl(folder); })
    , showError([](QWidget *parent, const QString &message) {
        QMessageBox::critical(parent, QStringLiteral("Dropkiln"), message);
    })
    , showAbout(AboutDialog::showFor)
    , quit([] { QCoreApplication::quit(); })
    , autostart(XdgAutostart::forThisProgram())
{}
