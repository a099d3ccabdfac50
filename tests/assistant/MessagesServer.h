#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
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

    // An error as the API sends it: an HTTP status with a JSON body of type
    // "error". The CLI gives up at once on a 400 of "invalid_request_error";
    // it retries overloaded and server errors with back-off.
    struct ApiError {
        int status = 400;
        QString type = QStringLiteral("invalid_request_error");
        QString message;
    };

    explicit MessagesServer(QObject* parent = nullptr);

    bool listen();
    QString baseUrl() const;
    // Answers for the streamed requests, in order; afterwards "OK".
    void script(QList<Reply> replies) { replies_ = std::move(replies); }
    // Where an error reaches the CLI: as the HTTP status of every message
    // request, or inside a streamed answer, after its text pieces, as an
    // `error` event (the CLI's retry without streaming then gets the status).
    enum class ErrorAt { status, midStream };

    // While set, every message request gets this error. A status uses up no
    // scripted answer (the CLI sends one run's request several times); an
    // error mid-stream comes after the next scripted answer's pieces.
    void failWith(std::optional<ApiError> error, ErrorAt at = ErrorAt::status)
    {
        error_ = std::move(error);
        errorAt_ = at;
    }
    // While set, every streamed answer stops in the middle of its text: the
    // connection closes after its pieces, before its block or message ends.
    // Plain answers (the CLI's last resort) are not cut.
    void cutStreams(bool cut) { cutStreams_ = cut; }
    const QList<Request>& requests() const { return requests_; }
    QList<Request> streamedMessages() const;

private:
    void accept();
    void serve(QTcpSocket* socket, Request request);
    // The reply's pieces; then its end, or the error event.
    void stream(QTcpSocket* socket, const Reply& reply, const QString& model,
                const std::optional<ApiError>& error = std::nullopt);
    void sendFrom(QPointer<QTcpSocket> socket, std::shared_ptr<const QList<std::pair<int, QByteArray>>> steps,
                  qsizetype index);

    QTcpServer server_;
    QList<Reply> replies_;
    QList<Request> requests_;
    int streamed_ = 0;
    std::optional<ApiError> error_;
    ErrorAt errorAt_ = ErrorAt::status;
    bool cutStreams_ = false;
};

} // namespace tarvane::test
