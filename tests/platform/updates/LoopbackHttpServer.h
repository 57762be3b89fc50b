#pragma once

#include "support/EventLoop.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>

// A tiny HTTP/1.1 server on 127.0.0.1 for the update tests: every connection gets one
// canned response (by request path) and is then closed. It records each request's head.
class LoopbackHttpServer : public QObject
{
public:
    struct Response
    {
        int status = 200;
        QList<QByteArray> headers; // "Name: value"
        QByteArray body;
        bool sendContentLength = true;
        bool silent = false; // accept the request, never answer

        static Response json(const QByteArray &body);
        static Response redirect(const QUrl &location);
        static Response withStatus(int code);
    };

    LoopbackHttpServer();

    QUrl url(const QString &path) const;
    quint16 port() const { return m_server.serverPort(); }
    void setResponse(const QString &path, Response response);

    int requestCount() const { return static_cast<int>(m_requests.size()); }
    const QList<QByteArray> &requests() const { return m_requests; }
    int connectionCount() const { return m_connections; }

private:
    void answer(class QTcpSocket *socket, const QByteArray &head);

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QList<QByteArray> m_requests;
    int m_connections = 0;
};
