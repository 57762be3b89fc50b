/*
 * Runs a modal dialog for picking existing files, with a name filter built from the MIME database
 * on each call.
 */
#include "intake/ImageFileChooser.h"

#include <QFileDialog>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>

namespace {

bool isImageType(const QMimeType &type)
{
    const auto isImageName = [](const QString &name) {
        return name.startsWith(QLatin1String("image/"));
    };
    if (isImageName(type.name()))
        return true;
    // Catches formats whose own name lies outside image/ but which inherit from an image type.
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), isImageName);
}

} // namespace

QString imageFileNameFilter()
{
    // Several types can share a pattern; the set keeps one of each, and sorting then gives a
    // stable order, which a hash set does not have.
    QSet<QString> patterns;
    const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    for (const QMimeType &type : types) {
        if (!isImageType(type))
            continue;
        const QStringList globs = type.globPatterns();
        for (const QString &glob : globs)
            patterns.insert(glob);
    }
    QStringList sorted(patterns.begin(), patterns.end());
    sorted.sort();
    return QStringLiteral("Images (") + sorted.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QList<QUrl> chooseImageFiles(QWidget *parent)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(imageFileNameFilter());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedUrls();
}
