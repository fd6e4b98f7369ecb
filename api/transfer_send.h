#pragma once

#include "api/http_session.h"
#include "core/cancellation.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace quillborn::transfer_send {

// One unstreamed exchange for a transfer endpoint. Cancellation stays
// cancellation; any other HttpError becomes the caller's transport error.
template<class Error>
QCoro::Task<HttpResponse> unstreamed(std::shared_ptr<HttpSession> session, HttpRequest request,
                                     CancellationToken cancel, Error (*transportError)(QString))
{
    cancel.throwIfCancelled();
    const HttpStreamHandlers noStreaming;  // named: see HttpSession::send
    try {
        co_return co_await session->send(std::move(request), cancel, noStreaming);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::cancelled)
            throw CancelledError();
        throw transportError(error.description());
    }
}

} // namespace quillborn::transfer_send
