/*
 * Plays the server's side of HTTP on loopback and answers from a script. Each socket's bytes
 * gather in a Connection, which cuts them into requests; serve() records and routes them, stream()
 * turns a reply into a list of timed steps, and sendFrom() writes these from the event loop. The
 * script, the error and the cut flag are read when a request is served, so they must be set before
 * it arrives. A streamed answer ends by closing its connection, while a plain one leaves it open
 * for the next request.
 */
#include "MessagesServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace tarvane::test {

namespace {

// Bytes received on one connection, cut into requests.
struct Connection {
    // Bytes not yet consumed. When take() returns nothing it leaves them untouched, so the next
    // call parses again from the start of the head.
    QByteArray pending;

    // The next complete request, if one has arrived.
    std::optional<MessagesServer::Request> take()
    {
        const qsizetype headEnd = pending.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        MessagesServer::Request request;
        // Splitting at the line feed leaves a carriage return on each line, which the trimmed()
        // calls remove.
        const QList<QByteArray> lines = pending.left(headEnd).split('\n');
        // value() yields an empty array for a missing part, so a malformed first line gives an
        // empty method or path instead of an access out of range.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Header names are case-insensitive in HTTP, hence the lower-case keys that the
            // lookups below rely on. A repeated header replaces the earlier one.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        qsizetype bodyStart = headEnd + 4;
        // Each chunk is a hexadecimal size, a line end, the data and a line end. Counted from the
        // body's start, "5, hello, 0" puts the first line end at 1, so the next chunk begins at 1
        // + 2 + 5 + 2 = 10. The zero size then has its line end at 11, and 11 + 4 = 15 bytes are
        // consumed.
        if (request.headers.value("transfer-encoding").toLower() == "chunked") {
            qsizetype at = bodyStart;
            for (;;) {
                const qsizetype lineEnd = pending.indexOf("\r\n", at);
                if (lineEnd < 0)
                    return std::nullopt;
                const qsizetype size = pending.mid(at, lineEnd - at).toLongLong(nullptr, 16);
                // Waits for the line end after the data too. For the last chunk this is the empty
                // line that closes the body.
                if (pending.size() < lineEnd + 2 + size + 2)
                    return std::nullopt;
                if (size == 0) {
                    pending.remove(0, lineEnd + 4);
                    return request;
                }
                // The body collects in the local request, so an incomplete one is dropped on
                // return and built anew when more bytes come.
                request.body += pending.mid(lineEnd + 2, size);
                at = lineEnd + 2 + size + 2;
            }
        }
        // Without the header the text is empty and converts to 0, so a request such as a GET is
        // complete as soon as its head is.
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (pending.size() < bodyStart + length)
            return std::nullopt;
        request.body = pending.mid(bodyStart, length);
        // Removes this request alone; what follows it in the buffer belongs to the next one.
        pending.remove(0, bodyStart + length);
        return request;
    }
};

// The blank line ends an event. Compact JSON matters here, since an indented document would spread
// over lines that lack the "data: " prefix.
QByteArray sseEvent(const char* name, const QJsonObject& data)
{
    return QByteArray("event: ") + name + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

// A HEAD answer states the length its body would have but leaves the body out: "{}" gives a
// Content-Length of 2 and nothing after the head.
QByteArray response(const QByteArray& status, const QByteArray& type, const QByteArray& body, bool head)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + (head ? QByteArray() : body);
}

QJsonObject errorBody(const MessagesServer::ApiError& error)
{
    return {{"type", "error"},
            {"error", QJsonObject{{"type", error.type}, {"message", error.message}}},
            {"request_id", "req_loopback"}};
}

QJsonObject usage(int output)
{
    return {{"input_tokens", 12}, {"output_tokens", output}, {"cache_creation_input_tokens", 0},
            {"cache_read_input_tokens", 0}};
}

} // namespace

QJsonObject MessagesServer::Request::json() const
{
    // Invalid JSON gives an empty object, so lookups in it yield defaults: "stream" reads as false
    // and the model as an empty text.
    return QJsonDocument::fromJson(body).object();
}

bool MessagesServer::Request::isStreamedMessage() const
{
    // Also true for a streamed request that was answered with an HTTP error, because it looks at
    // the request and not at the answer.
    return method == "POST" && path.startsWith("/v1/messages") && !path.contains("count_tokens")
        && json().value("stream").toBool();
}

MessagesServer::MessagesServer(QObject* parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &MessagesServer::accept);
}

bool MessagesServer::listen()
{
    // Port 0 lets the system pick a free one, so baseUrl() is meaningful only once this has
    // succeeded.
    return server_.listen(QHostAddress::LocalHost, 0);
}

QString MessagesServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

QList<MessagesServer::Request> MessagesServer::streamedMessages() const
{
    QList<Request> streamed;
    for (const Request& request : requests_) {
        if (request.isStreamedMessage())
            streamed << request;
    }
    return streamed;
}

void MessagesServer::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Deletion is deferred because the socket itself is emitting this signal.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Shared with the lambda below, which keeps it alive for as long as the socket's signal is
        // connected.
        auto connection = std::make_shared<Connection>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] {
            connection->pending += socket->readAll();
            // One read may hold several requests or only part of one, so requests are taken until
            // none is complete.
            while (auto request = connection->take())
                serve(socket, std::move(*request));
        });
    }
}

void MessagesServer::serve(QTcpSocket* socket, Request request)
{
    // Recorded before any answer is chosen, so requests that get an error are listed as well.
    requests_ << request;
    const bool head = request.method == "HEAD";
    if (request.method != "POST" || !request.path.startsWith("/v1/messages")) {
        socket->write(response("200 OK", "application/json", "{}", head));
        return;
    }
    const QJsonObject body = request.json();
    const QString model = body.value("model").toString();
    // Comes before the error checks, so a token count succeeds even while an error is set.
    if (request.path.contains("count_tokens")) {
        socket->write(response("200 OK", "application/json", R"({"input_tokens":12})", false));
        return;
    }
    const bool streamed = body.value("stream").toBool();
    if (error_ && errorAt_ == ErrorAt::midStream && streamed) {
        // streamed_ counts the scripted answers used; beyond the end of the list the reply is
        // "OK". It is raised before stream() runs, so the first message is msg_1.
        const Reply reply = streamed_ < replies_.size() ? replies_[streamed_] : Reply{{"OK"}, 0, std::nullopt};
        ++streamed_;
        stream(socket, reply, model, error_);
        return;
    }
    // Reached for every message request under ErrorAt::status, and under midStream for those that
    // did not ask for a stream. streamed_ stays as it is, so no scripted answer is used up.
    if (error_) {
        socket->write(response(QByteArray::number(error_->status) + " Error", "application/json",
                               QJsonDocument(errorBody(*error_)).toJson(QJsonDocument::Compact), false));
        return;
    }
    if (streamed) {
        const Reply reply = streamed_ < replies_.size() ? replies_[streamed_] : Reply{{"OK"}, 0, std::nullopt};
        ++streamed_;
        stream(socket, reply, model);
        return;
    }
    const QJsonObject message{{"id", "msg_plain"}, {"type", "message"}, {"role", "assistant"}, {"model", model},
                              {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "OK"}}}},
                              {"stop_reason", "end_turn"}, {"stop_sequence", QJsonValue::Null}, {"usage", usage(1)}};
    socket->write(response("200 OK", "application/json", QJsonDocument(message).toJson(QJsonDocument::Compact), false));
}

void MessagesServer::stream(QTcpSocket* socket, const Reply& reply, const QString& model,
                            const std::optional<ApiError>& error)
{
    // Each step is written after the pause that precedes it.
    QList<std::pair<int, QByteArray>> steps;
    const QString id = QStringLiteral("msg_%1").arg(streamed_);
    // No Content-Length is sent, so the client knows the body is over when sendFrom() closes the
    // connection.
    steps << std::pair{0, QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                                     "Connection: close\r\n\r\n")};
    steps << std::pair{0, sseEvent("message_start",
                                {{"type", "message_start"},
                                 {"message", QJsonObject{{"id", id}, {"type", "message"}, {"role", "assistant"},
                                                         {"model", model}, {"content", QJsonArray()},
                                                         {"stop_reason", QJsonValue::Null},
                                                         {"stop_sequence", QJsonValue::Null}, {"usage", usage(1)}}}})};
    QString stopReason = "end_turn";
    if (reply.toolUse) {
        stopReason = "tool_use";
        steps << std::pair{0, sseEvent("content_block_start",
                                    {{"type", "content_block_start"}, {"index", 0},
                                     {"content_block", QJsonObject{{"type", "tool_use"}, {"id", "toolu_" + id},
                                                                   {"name", reply.toolUse->name},
                                                                   {"input", QJsonObject()}}}})};
        // The protocol carries a tool's input as JSON text inside a JSON string; here the whole of
        // it goes in one piece.
        const QString input = QString::fromUtf8(QJsonDocument(reply.toolUse->input).toJson(QJsonDocument::Compact));
        steps << std::pair{0, sseEvent("content_block_delta",
                                    {{"type", "content_block_delta"}, {"index", 0},
                                     {"delta", QJsonObject{{"type", "input_json_delta"}, {"partial_json", input}}}})};
    } else {
        steps << std::pair{0, sseEvent("content_block_start",
                                    {{"type", "content_block_start"}, {"index", 0},
                                     {"content_block", QJsonObject{{"type", "text"}, {"text", ""}}}})};
        // The pause belongs before a step, so the first piece has none: three pieces with a pause
        // of 50 wait 0, 50 and 50 ms.
        int pause = 0;
        for (const QString& text : reply.deltas) {
            steps << std::pair{pause, sseEvent("content_block_delta",
                                            {{"type", "content_block_delta"}, {"index", 0},
                                             {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}})};
            pause = reply.pauseMs;
        }
    }
    // Tested before the error: with both set, a text answer is cut and no error event is sent. A
    // tool call is left whole.
    if (cutStreams_ && !reply.toolUse) {
        sendFrom(QPointer<QTcpSocket>(socket), std::make_shared<const QList<std::pair<int, QByteArray>>>(std::move(steps)),
                 0);
        return;
    }
    if (error) {
        // The error waits one more pause after the last piece, then the connection closes with
        // neither the block nor the message ended.
        steps << std::pair{reply.pauseMs, sseEvent("error", errorBody(*error))};
        sendFrom(QPointer<QTcpSocket>(socket), std::make_shared<const QList<std::pair<int, QByteArray>>>(std::move(steps)),
                 0);
        return;
    }
    steps << std::pair{0, sseEvent("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}})};
    steps << std::pair{0, sseEvent("message_delta",
                                {{"type", "message_delta"},
                                 {"delta", QJsonObject{{"stop_reason", stopReason}, {"stop_sequence", QJsonValue::Null}}},
                                 {"usage", QJsonObject{{"output_tokens", 5}}}})};
    steps << std::pair{0, sseEvent("message_stop", {{"type", "message_stop"}})};

    sendFrom(QPointer<QTcpSocket>(socket), std::make_shared<const QList<std::pair<int, QByteArray>>>(std::move(steps)), 0);
}

void MessagesServer::sendFrom(QPointer<QTcpSocket> socket, std::shared_ptr<const QList<std::pair<int, QByteArray>>> steps,
                              qsizetype index)
{
    // Writes the steps up to the next pause, then comes back after it.
    for (; socket && index < steps->size(); ++index) {
        // The first step is written at once. A later one with a pause is left to a timer, so the
        // event loop is not blocked in between.
        if (index > 0 && (*steps)[index].first > 0) {
            // With this object as context the timer does nothing once the server is destroyed. The
            // lambda writes the step itself and resumes at index + 1; resuming at index would meet
            // the same pause again.
            QTimer::singleShot((*steps)[index].first, this, [this, socket, steps, index] {
                const auto& [pause, bytes] = (*steps)[index];
                (void)pause;
                // The client may have gone away during the pause; the QPointer is null once the
                // socket is deleted.
                if (!socket)
                    return;
                socket->write(bytes);
                socket->flush();
                sendFrom(socket, steps, index + 1);
            });
            return;
        }
        socket->write((*steps)[index].second);
        // Hands the bytes to the system now, so that steps are not merely gathered in Qt's buffer.
        socket->flush();
    }
    if (socket)
        socket->disconnectFromHost();
}

} // namespace tarvane::test
