#include "LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>

LoopbackHttpServer::Response LoopbackHttpServer::Response::json(const QByteArray &body)
{
    return {200, {"Content-Type: application/json"}, body};
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::redirect(const QUrl &location)
{
    return {302, {"Location: " + location.toEncoded()}, {}};
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::withStatus(int code)
{
    return {code, {}, "nothing here"};
}

LoopbackHttpServer::LoopbackHttpServer()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("cannot listen on 127.0.0.1");
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            socket->setParent(this);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                const QByteArray received =
                    socket->property("received").toByteArray() + socket->readAll();
                socket->setProperty("received", received);
                const qsizetype end = received.indexOf("\r\n\r\n");
                if (end < 0 || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                answer(socket, received.left(end));
            });
        }
    });
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()) + path);
}

void LoopbackHttpServer::setResponse(const QString &path, Response response)
{
    m_responses.insert(path, std::move(response));
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const QByteArray &head)
{
    m_requests.append(head);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
    const Response response = m_responses.value(path, Response::withStatus(404));
    if (response.silent)
        return;

    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Canned\r\n";
    for (const QByteArray &header : response.headers)
        reply += header + "\r\n";
    if (response.sendContentLength)
        reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n" + response.body;
    socket->write(reply);
    socket->disconnectFromHost();
}
