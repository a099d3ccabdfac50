#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include <optional>

namespace tarvane::test {

// A loopback server that speaks enough of the Messages API for the claude
// CLI: streamed answers as server-sent events, plain answers for the other
// posts, and an empty success for everything else. It records every request.
class MessagesServer final : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;

        QJsonObject json() const;
        bool isStreamedMessage() const;
    };

    struct ToolUse {
        QString name;
        QJsonObject input;
    };

    // One streamed answer: text pieces with a pause after each, or a tool call.
    struct Reply {
        QStringList deltas;
        int pauseMs = 0;
        std::optional<ToolUse> toolUse;
    };

    explicit MessagesServer(QObject* parent = nullptr);

    bool listen();
    QString baseUrl() const;
    // Answers for the streamed requests, in order; afterwards "OK".
    void script(QList<Reply> replies) { replies_ = std::move(replies); }
    const QList<Request>& requests() const { return requests_; }
    QList<Request> streamedMessages() const;

private:
    void accept();
    void serve(QTcpSocket* socket, Request request);
    void stream(QTcpSocket* socket, const Reply& reply, const QString& model);
    void sendFrom(QPointer<QTcpSocket> socket, std::shared_ptr<const QList<std::pair<int, QByteArray>>> steps,
                  qsizetype index);

    QTcpServer server_;
    QList<Reply> replies_;
    QList<Request> requests_;
    int streamed_ = 0;
};

} // namespace tarvane::test
