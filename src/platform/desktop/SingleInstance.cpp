#include "platform/desktop/SingleInstance.h"

#include "platform/logging/LogCategories.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

const QByteArray activateRequest = "activate\n";
const QByteArray activateAnswer = "ok\n";
constexpr int answerTimeoutMs = 2000;

QString socketFolder()
{
    // The runtime folder is private to the user (0700); the temporary folder is the
    // fallback where no session provides one, and QLocalServer restricts the socket there.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , m_path(QDir(socketFolder()).filePath(name))
    , m_server(this)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::serveConnection);
}

bool SingleInstance::claim()
{
    if (askRunningInstanceToActivate())
        return false;
    if (m_server.listen(m_path))
        return true;
    // Nobody answered on the socket: it is left from an instance that is gone.
    QLocalServer::removeServer(m_path);
    if (m_server.listen(m_path))
        return true;
    qCWarning(lcShell, "Cannot listen on %s: %s", qUtf8Printable(m_path),
              qUtf8Printable(m_server.errorString()));
    // Better two instances than none.
    return true;
}

bool SingleInstance::askRunningInstanceToActivate()
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(answerTimeoutMs))
        return false;
    socket.write(activateRequest);
    if (!socket.waitForBytesWritten(answerTimeoutMs))
        return false;
    // The answer tells that a live instance took the request, not just a socket.
    while (socket.bytesAvailable() < activateAnswer.size()) {
        if (!socket.waitForReadyRead(answerTimeoutMs))
            return false;
    }
    return socket.read(activateAnswer.size()) == activateAnswer;
}

void SingleInstance::serveConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < activateRequest.size())
                return;
            const bool isRequest = socket->read(activateRequest.size()) == activateRequest;
            if (isRequest)
                socket->write(activateAnswer);
            socket->disconnectFromServer();
            if (isRequest)
                Q_EMIT activationRequested();
        });
    }
}
