#pragma once

#include "platform/desktop/PrivateFolder.h"
#include "platform/files/FileDescriptor.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;
class QTimer;
class ActivationRequest;

// Keeps one running instance per user. Which process runs is decided by a lock (flock on
// "<name>.lock"), held for the process's life, never by whether it answers in time: a
// stopped or busy instance still holds it and is never replaced. The running instance listens
// on the socket "<name>" beside the lock; a later start asks it there to show itself, or
// hands it files to convert, and stops. Both sit in a folder only this user can write
// (PrivateFolder), and each side talks only to a peer of the same user.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // name: the socket's file name, e.g. the application id.
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or, when another one holds the lock, asks it to show
    // itself (no files) or to convert files (absolute paths, as bytes). Returns true when
    // this process is the running instance, also when no private folder or lock can be had
    // (then it runs alone, with a warning: better two icons than none).
    bool claim(const QList<QByteArray> &files = {});

    // After a claim() that returned false: whether the running instance took the request.
    bool requestTaken() const { return m_requestTaken; }

    // The socket's full path; empty without a private folder.
    QString serverPath() const;

    // How long a connection may take to send its whole request, and how many may be
    // open at once (the oldest goes first): connections that say nothing cannot use up the
    // process's file descriptors.
    static constexpr int requestDeadlineMs = 2000;
    static constexpr int maxOpenRequests = 16;

Q_SIGNALS:
    // Another start asked this instance to show itself.
    void activationRequested();
    // Another start handed over files to convert: absolute paths, as bytes.
    void filesOpened(const QList<QByteArray> &paths);

private:
    bool listen();
    void acceptConnections();
    void serve(ActivationRequest *request, bool outOfTime);
    void dropRequest(ActivationRequest *request);
    void closeListener();

    QByteArray m_name;
    std::optional<PrivateFolder> m_folder;
    FileDescriptor m_lock;
    FileDescriptor m_listener;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_acceptRetry = nullptr;
    QList<ActivationRequest *> m_requests; // oldest first
    bool m_requestTaken = false;
};
