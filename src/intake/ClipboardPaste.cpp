/*
 * Turns the types a clipboard owner offers into image files or encoded image bytes for the
 * handlers, and separately tracks whether there is an image to paste. Both jobs run as chains of
 * callbacks: the types are requested, a plan is made from them, and then the data it names is
 * requested. Pastes and looks draw numbers from separate counters, so a clipboard change during a
 * paste restarts the look without cancelling the paste.
 */
#include "intake/ClipboardPaste.h"

#include "engine/ImageConverter.h"
#include "platform/clipboard/ClipboardSource.h"
#include "platform/desktop/UriList.h"
#include "platform/logging/LogCategories.h"

#include <QPointer>

namespace {

const QString uriList = QStringLiteral("text/uri-list");
const QString gnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
const QString png = QStringLiteral("image/png");

} // namespace

PastePlan PastePlan::forTargets(const QStringList &targets)
{
    PastePlan plan;
    // MIME types are case-insensitive.
    const auto offered = [&targets](const QString &type) {
        return targets.contains(type, Qt::CaseInsensitive);
    };
    if (offered(uriList))
        plan.fileList = uriList;
    else if (offered(gnomeCopiedFiles))
        plan.fileList = gnomeCopiedFiles;
    if (offered(png)) {
        plan.image = png;
    } else {
        // The owner's order decides, and its own spelling is kept for the request: "text/html",
        // "image/bmp", "image/jpeg" gives "image/bmp".
        for (const QString &target : targets) {
            if (target.startsWith(QLatin1String("image/"), Qt::CaseInsensitive)) {
                plan.image = target;
                break;
            }
        }
    }
    return plan;
}

QList<QUrl> pastedImageFiles(const QString &target, const QByteArray &list)
{
    QByteArray urls = list;
    if (target.compare(gnomeCopiedFiles, Qt::CaseInsensitive) == 0) {
        // The first line says "copy" or "cut"; either way the files are only read.
        const qsizetype end = urls.indexOf('\n');
        urls = end < 0 ? QByteArray() : urls.mid(end + 1);
    }
    return ImageConverter::imageFileURLs(parseUriList(urls));
}

ClipboardPaste::ClipboardPaste(ClipboardSource &source, Handlers handlers, QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_handlers(std::move(handlers))
{
    // Connected before the first look, so that a change signalled while that look is pending
    // starts a newer one.
    connect(&m_source, &ClipboardSource::changed, this, &ClipboardPaste::look);
    look();
}

// The generation is both checked here and passed on to method, so that a follow-up request stays
// tied to the same paste. Bound values are copied into the closure, because the caller's locals
// are gone when a late answer arrives.
template <typename Method, typename... Bound>
auto ClipboardPaste::later(int generation, Method method, Bound... bound)
{
    return [self = QPointer<ClipboardPaste>(this), generation, method,
            bound...](const auto &answer) {
        // An answer for a paste that a later one replaced is dropped.
        if (ClipboardPaste *paste = self.data(); paste && generation == paste->m_pasteGeneration)
            (paste->*method)(generation, bound..., answer);
    };
}

void ClipboardPaste::paste()
{
    const int generation = ++m_pasteGeneration;
    m_source.requestTargets(later(generation, &ClipboardPaste::pasteFrom));
}

void ClipboardPaste::pasteFrom(int generation, const QStringList &targets)
{
    const PastePlan plan = PastePlan::forTargets(targets);
    // With neither a file list nor an image in the plan, the paste ends here and no handler is
    // called.
    if (plan.fileList) {
        m_source.requestData(*plan.fileList, maximumFileListBytes,
                             later(generation, &ClipboardPaste::pasteFiles, plan));
    } else if (plan.image) {
        m_source.requestData(*plan.image, maximumImageBytes,
                             later(generation, &ClipboardPaste::pasteImage));
    }
}

void ClipboardPaste::pasteFiles(int generation, const PastePlan &plan,
                                const std::optional<QByteArray> &list)
{
    // A list that could not be read counts as one without image files, so both cases fall back to
    // the image.
    const QList<QUrl> files = list ? pastedImageFiles(*plan.fileList, *list) : QList<QUrl>();
    if (!files.isEmpty()) {
        qCDebug(lcIntake) << "Pasting" << files.size() << "copied image files";
        if (m_handlers.files)
            m_handlers.files(files);
    } else if (plan.image) {
        // A browser's copied image may come with the web address it came from.
        m_source.requestData(*plan.image, maximumImageBytes,
                             later(generation, &ClipboardPaste::pasteImage));
    }
}

void ClipboardPaste::pasteImage(int, const std::optional<QByteArray> &encoded)
{
    static const QByteArray nothing;
    // A failed read still reaches the handler, as empty bytes, so that the paste does not end
    // silently.
    const QByteArray &bytes = encoded ? *encoded : nothing;
    qCDebug(lcIntake) << "Pasting image data of" << bytes.size() << "bytes";
    if (m_handlers.imageData)
        m_handlers.imageData(bytes);
}

void ClipboardPaste::look()
{
    const int generation = ++m_lookGeneration;
    m_source.requestTargets(
        [self = QPointer<ClipboardPaste>(this), generation](const QStringList &targets) {
            if (ClipboardPaste *paste = self.data(); paste && generation == paste->m_lookGeneration)
                paste->lookAt(generation, targets);
        });
}

void ClipboardPaste::lookAt(int generation, const QStringList &targets)
{
    const PastePlan plan = PastePlan::forTargets(targets);
    // An offered image type settles the answer without reading any data. Only a file list on its
    // own must be read, since it may name no image files; until it arrives, the previous answer
    // stands.
    if (plan.image || !plan.fileList) {
        setOffersImage(plan.image.has_value());
        return;
    }
    m_source.requestData(
        *plan.fileList, maximumFileListBytes,
        [self = QPointer<ClipboardPaste>(this), generation,
         target = *plan.fileList](const std::optional<QByteArray> &list) {
            if (ClipboardPaste *paste = self.data(); paste && generation == paste->m_lookGeneration)
                paste->setOffersImage(list && !pastedImageFiles(target, *list).isEmpty());
        });
}

void ClipboardPaste::setOffersImage(bool offers)
{
    qCDebug(lcIntake) << "The clipboard holds an image:" << offers;
    if (offers == m_offersImage)
        return;
    // Stored before the signal, so that a slot calling offersImage() sees the new value.
    m_offersImage = offers;
    Q_EMIT offersImageChanged(offers);
}
