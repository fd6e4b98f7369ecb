#pragma once

// The signed-in account's web links (account page, backup management, backed
// up files), cached for a day per account on the monotonic clock. A failed
// fetch, or a call while signed out, falls back only to the links of the
// account signed in now. Only absolute http(s) addresses with a host are
// passed on: the application opens them in the browser.
//
// Main thread only.

#include "api/web_urls_api.h"
#include "contract/response_records.h"
#include "core/log.h"
#include "service/account_api.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace quillborn {

class WebUrlsHandler {
public:
    static constexpr std::chrono::seconds kCacheLifetime{86400};

    WebUrlsHandler(AuthHandler& auth, const AccountApiFactory& api);

    QCoro::Task<std::optional<WebUrlsDTO>> getWebUrls();

    // The record for a reply: empty, missing and non-web values left out.
    static WebUrlsDTO makeDTO(const WebUrlsResponse& reply);

private:
    QCoro::Task<std::optional<WebUrlsDTO>> fetchWebUrls();

    log::Logger log_;
    AuthHandler& auth_;
    const AccountApiFactory& api_;
    std::optional<WebUrlsDTO> cachedDTO_;
    std::optional<QString> cachedSub_;
    std::optional<std::chrono::nanoseconds> cachedAt_;  // monotonic
};

}  // namespace quillborn
