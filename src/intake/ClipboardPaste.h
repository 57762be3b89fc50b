#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class ClipboardSource;

// What a paste takes from the clipboard: files copied in a file manager come first (they
// are converted as a drop of those files), image data (a screenshot) next.
struct PastePlan
{
    std::optional<QString> fileList; // text/uri-list or x-special/gnome-copied-files
    std::optional<QString> image;    // image/png where offered, else the first image type

    // The plan for an owner offering targets (MIME types, in its order).
    static PastePlan forTargets(const QStringList &targets);

    bool isEmpty() const { return !fileList && !image; }
    friend bool operator==(const PastePlan &, const PastePlan &) = default;
};

// The local image files of a file list offered under target (a text/uri-list, or GNOME's
// "copy" or "cut" line followed by one), in its order.
QList<QUrl> pastedImageFiles(const QString &target, const QByteArray &list);

// Ctrl+V and the Paste command: reads what the clipboard holds, without waiting on its
// owner beyond the source's deadlines, and hands on copied image files or image data.
// Also keeps whether the clipboard holds an image, looked at again at every change, for
// the Paste command's enabled state. Main thread only.
class ClipboardPaste : public QObject
{
    Q_OBJECT

public:
    // A file list larger than this offers nothing (about 280,000 files).
    static constexpr qsizetype maximumFileListBytes = 16 * 1024 * 1024;
    // Image data larger than this is not read; the paste fails as an unreadable image.
    static constexpr qsizetype maximumImageBytes = 256 * 1024 * 1024;

    struct Handlers
    {
        std::function<void(const QList<QUrl> &files)> files;
        // Empty bytes: the clipboard offered an image whose bytes could not be had.
        std::function<void(const QByteArray &encoded)> imageData;
    };

    // source must outlive this object.
    ClipboardPaste(ClipboardSource &source, Handlers handlers, QObject *parent = nullptr);

    // Reads the clipboard and hands on what it holds; nothing when it holds no image. A
    // paste started while another is still reading replaces it.
    void paste();

    // Whether the clipboard held an image file or image data when last looked at.
    bool offersImage() const { return m_offersImage; }

Q_SIGNALS:
    void offersImageChanged(bool offersImage);

private:
    // A handler for an answer to the paste of generation that calls method with it, as
    // long as this object lives and no later paste has started.
    template <typename Method, typename... Bound>
    auto later(int generation, Method method, Bound... bound);
    void pasteFrom(int generation, const QStringList &targets);
    void pasteFiles(int generation, const PastePlan &plan, const std::optional<QByteArray> &list);
    void pasteImage(int generation, const std::optional<QByteArray> &encoded);

    // Looks at what the clipboard offers, for offersImage().
    void look();
    void lookAt(int generation, const QStringList &targets);
    void setOffersImage(bool offers);

    ClipboardSource &m_source;
    Handlers m_handlers;
    bool m_offersImage = false;
    int m_pasteGeneration = 0; // answers for an older paste are dropped
    int m_lookGeneration = 0;
};
