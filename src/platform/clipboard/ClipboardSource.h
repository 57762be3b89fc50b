#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// The desktop clipboard as a paste reads it: the MIME types its owner offers, and the bytes
// of one of them. The owner is another program that may answer slowly or never, so every
// answer arrives later, on the main thread, and an owner that stays silent past the
// deadline counts as offering nothing. Main thread only.
class ClipboardSource : public QObject
{
    Q_OBJECT

public:
    // How long the owner may take to answer one request; each piece of an answer sent in
    // pieces renews it.
    static constexpr std::chrono::milliseconds answerDeadline{2000};
    // How long one answer may take in all, however it trickles in.
    static constexpr std::chrono::milliseconds transferDeadline{10000};

    using TargetsHandler = std::function<void(const QStringList &targets)>;
    using DataHandler = std::function<void(const std::optional<QByteArray> &data)>;

    using QObject::QObject;

    // The types the clipboard offers, in the owner's order; empty when no one owns it or the
    // owner does not answer. A source may leave out types no paste can use (other than
    // image types and file lists).
    virtual void requestTargets(TargetsHandler handler) = 0;
    // The bytes offered as target; nothing when the owner refuses, does not answer, or
    // offers more than maxBytes.
    virtual void requestData(const QString &target, qsizetype maxBytes, DataHandler handler) = 0;

Q_SIGNALS:
    // Someone else took the clipboard (or gave it up).
    void changed();
};

// The clipboard through QClipboard, where the display server does not let us read it
// ourselves (Wayland, the offscreen platform). Its answers are Qt's, which waits for the
// owner with a timeout of its own.
class QtClipboardSource final : public ClipboardSource
{
    Q_OBJECT

public:
    explicit QtClipboardSource(QObject *parent = nullptr);

    void requestTargets(TargetsHandler handler) override;
    void requestData(const QString &target, qsizetype maxBytes, DataHandler handler) override;
};
