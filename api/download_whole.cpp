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

} // namespace

QCoro::Task<QByteArray> downloadWholeImpl(DownloadAPI api, SessionProvider sessionProvider, QString fileId,
                                          qint64 readLimit, CancellationToken cancel)
{
    bool refreshed = false;
    for (;;) {
        cancel.throwIfCancelled();
        const std::optional<QuillbornSession> session = sessionProvider ? sessionProvider() : std::nullopt;
        if (!session)
            throw DownloadError::unauthorized();
        HttpRequest request = downloadRequest(*session, fileId, "GET");

        auto attempt = std::make_shared<WholeAttempt>(cancel);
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
            co_await api.urlSession()->send(std::move(request), token, handlers);
        } catch (const CancelledError&) {
            if (cancel.isCancelled() || !attempt->cut)
                throw;
        } catch (const HttpError& error) {
            if (error.kind() == HttpError::Kind::cancelled)
                throw CancelledError();
            throw DownloadError::transport(error.description());
        }

        if (attempt->status == 401) {
            if (!refreshed && api.onUnauthorized) {
                co_await api.onUnauthorized();
                refreshed = true;
                continue;
            }
            throw DownloadError::unauthorized();
        }
        if (attempt->status == 404)
            throw DownloadError::fileGone();
        if (attempt->status != 200)
            throw DownloadError::server(attempt->status, transfer_text::bodyText(
                                                             attempt->body, transfer_text::binaryWithLength(attempt->body)));
        QByteArray body = std::move(attempt->body);
        co_return body;
    }
}

QCoro::Task<QByteArray> DownloadAPI::downloadWhole(QString fileId, qint64 readLimit, CancellationToken cancel) const
{
    return downloadWholeImpl(*this, m_session, std::move(fileId), readLimit, std::move(cancel));
}

} // namespace quillborn
