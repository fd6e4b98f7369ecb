// DownloadAPI::downloadWhole: a whole small file into memory, read through a
// streaming handler so the limit holds whatever the server sends.

#include "api/download_api.h"
#include "api/download_request.h"
#include "api/transfer_text.h"

namespace quillborn {

namespace {

constexpr qint64 kErrorBodyCap = 64 * 1024;

struct WholeAttempt {
    explicit WholeAttempt(const CancellationToken& caller) : abort(CancellationSource::linkedTo(caller)) {}

    CancellationSource abort;  // pulled by the caller or when the limit is reached
    int status = 0;
    QByteArray body;
    bool cut = false;
};

// One try: a fresh attempt reads the reply, at most `readLimit` bytes of a 200
// and a short excerpt of anything else; `current` names it for the judging
// after the transport's last try. Returns the reply's head.
QCoro::Task<HttpResponse> readWholeOnce(std::shared_ptr<std::shared_ptr<WholeAttempt>> current,
                                        std::shared_ptr<HttpSession> session, HttpRequest request, qint64 readLimit,
                                        CancellationToken cancel) {
    auto attempt = std::make_shared<WholeAttempt>(cancel);
    *current = attempt;
    HttpStreamHandlers handlers;
    handlers.onResponse = [attempt](const HttpResponse& head) { attempt->status = head.statusCode; };
    handlers.onData = [attempt, readLimit](QByteArrayView chunk) {
        if (attempt->cut)
            return;
        const qint64 limit = attempt->status == 200 ? readLimit : kErrorBodyCap;
        const qint64 room = limit - attempt->body.size();
        attempt->body.append(chunk.first(qsizetype(std::min<qint64>(room, chunk.size()))));
        if (chunk.size() > room) {
            attempt->cut = true;
            attempt->abort.cancel();
        }
    };

    try {
        const CancellationToken token = attempt->abort.token();
        co_await session->send(std::move(request), token, handlers);
    } catch (const CancelledError&) {
        if (cancel.isCancelled() || !attempt->cut)
            throw;
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::cancelled)
            throw CancelledError();
        throw DownloadError::transport(error.description());
    }
    HttpResponse head;
    head.statusCode = attempt->status;
    co_return head;
}

}  // namespace

QCoro::Task<QByteArray> downloadWholeImpl(std::shared_ptr<AuthorizedTransport> transport,
                                          std::shared_ptr<HttpSession> session, QString fileId, qint64 readLimit,
                                          CancellationToken cancel) {
    cancel.throwIfCancelled();
    const AuthorizedTransport::BuildRequest build = [fileId](const QuillbornSession& account) {
        return downloadRequest(account, fileId, "GET");
    };
    auto current = std::make_shared<std::shared_ptr<WholeAttempt>>();
    const AuthorizedTransport::Exchange exchange = [current, session, readLimit, cancel](HttpRequest request) {
        return readWholeOnce(current, session, std::move(request), readLimit, cancel);
    };
    co_await sendDownloadRequest(transport, build, exchange, cancel);
    const std::shared_ptr<WholeAttempt> attempt = *current;

    if (attempt->status == 401)
        throw DownloadError::unauthorized();
    if (attempt->status == 404)
        throw DownloadError::fileGone();
    if (attempt->status != 200)
        throw DownloadError::server(
            attempt->status, transfer_text::bodyText(attempt->body, transfer_text::binaryWithLength(attempt->body)));
    QByteArray body = std::move(attempt->body);
    co_return body;
}

QCoro::Task<QByteArray> DownloadAPI::downloadWhole(QString fileId, qint64 readLimit, CancellationToken cancel) const {
    return downloadWholeImpl(transport_, urlSession_, std::move(fileId), readLimit, std::move(cancel));
}

}  // namespace quillborn
