#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// Keeps one running instance per user and session. The first instance listens on a local
// socket in the user's runtime folder; a later start finds it there, asks it to show itself
// and is told to exit. A socket left behind by a crashed instance answers no one and is
// replaced.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // name: the socket's file name, e.g. the application id.
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);

    // Becomes the running instance, or, when another one answers, asks it to show itself.
    // Returns true when this process is the running instance.
    bool claim();

    // The socket's full path.
    QString serverPath() const { return m_path; }

Q_SIGNALS:
    // Another start asked this instance to show itself.
    void activationRequested();

private:
    bool askRunningInstanceToActivate();
    void serveConnection();

    QString m_path;
    QLocalServer m_server;
};
