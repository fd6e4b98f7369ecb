/*
 * Routes each request to its handler and wraps it in the steps common to all endpoints: logging,
 * queued faults, the bearer check and turning exceptions into JSON errors. A pre-routing hook
 * refuses bodies that are chunked or too large to buffer, unless the route reads its body as a
 * stream. Requests that pass go through Router::serve, which hands the handler a Call with the
 * request, the response and, on streamed routes, a reader that can be used once. Routes are added
 * first and finish comes last, because it registers the catch-all.
 */
#include "emulator/server_state.h"
#include "emulator/wire_format.h"

#include <regex>
#include <thread>

namespace quillborn::emulator {

namespace {

std::string rawPath(const httplib::Request& req) {
    const auto q = req.target.find('?');
    return q == std::string::npos ? req.target : req.target.substr(0, q);
}

std::string rawQuery(const httplib::Request& req) {
    const auto q = req.target.find('?');
    return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

bool isControlPath(const std::string& path) {
    return path.rfind("/_emulator/", 0) == 0;
}

// Replaces a response body by a stream that stops after `limit` bytes, so the
// client sees the connection close in the middle of the body.
void truncateBody(httplib::Response& res, std::int64_t limit) {
    // An answer sent through a content provider also has an empty res.body, so it passes through
    // here unchanged.
    if (res.body.empty())
        return;
    // The provider runs after this function has returned, so it shares ownership of the text.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    const std::string type = res.get_header_value("Content-Type");
    const auto cap = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    // The full size is declared although less is sent. With a body of 100 bytes and a limit of 30,
    // the first call writes 30 bytes and the next, at offset 30, returns false and ends the
    // transfer. A limit of 100 or more sends the whole body.
    res.set_content_provider(body->size(), type.empty() ? "application/octet-stream" : type,
                             [body, cap](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 if (offset >= cap)
                                     return false;
                                 sink.write(body->data() + offset, std::min(length, cap - offset));
                                 return true;
                             });
}

}  // namespace

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), kJsonType);
}

std::string statusText(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 507:
        return "Insufficient Storage";
    default:
        return "Error " + std::to_string(status);
    }
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, nlohmann::json{{"error", statusText(status)}, {"message", message}});
}

nlohmann::json parseJsonObject(const std::string& body) {
    // The arguments mean no callback and no exceptions: a syntax error gives a discarded value, so
    // bad syntax, an empty body and valid JSON such as an array all end in the same 400.
    nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw StoreFailure(400, "the body is not a JSON object");
    return json;
}

// Passes the body to `receive` piece by piece. It returns false without reading on a buffered
// route, whose body is in req.body, and when the body was read before.
bool Call::readBody(const std::function<bool(const char*, std::size_t)>& receive) {
    if (!reader)
        return false;
    const httplib::ContentReader* once = reader;
    // Cleared before reading starts, so even a read that fails midway cannot be started again, and
    // a later drainBody does nothing.
    reader = nullptr;
    return (*once)([&](const char* data, std::size_t length) {
        bodyBytes += static_cast<std::int64_t>(length);
        return receive(data, length);
    });
}

bool Call::readMultipart(const httplib::MultipartContentHeader& header,
                         const std::function<bool(const char*, std::size_t)>& receive) {
    if (!reader)
        return false;
    const httplib::ContentReader* once = reader;
    reader = nullptr;
    return (*once)(header, [&](const char* data, std::size_t length) {
        // Counts the content of the parts but not the boundaries and part headers, so the sum is
        // smaller than the body on the wire.
        bodyBytes += static_cast<std::int64_t>(length);
        return receive(data, length);
    });
}

// Reads and discards a body the handler did not take, so that its bytes do not stay on the
// connection ahead of the next request. On buffered routes, or after an earlier read, it does
// nothing.
void Call::drainBody() {
    // A multipart body must be read through the multipart reader: the plain
    // reader hands its parts to a header callback it does not have.
    if (req.is_multipart_form_data())
        readMultipart([](const httplib::MultipartFormData&) { return true; },
                      [](const char*, std::size_t) { return true; });
    else
        readBody([](const char*, std::size_t) { return true; });
}

Router::Router(httplib::Server& server, ServerState& state) : server_(server), state_(state) {
    // Runs before the library reads the body, so a body that is too large is refused without being
    // held in memory.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.path;
        bool streamed = false;
        for (const auto& [method, pattern] : streamedPatterns_)
            streamed = streamed || (req.method == method && std::regex_match(path, pattern));
        if (streamed)
            return httplib::Server::HandlerResponse::Unhandled;
        // A chunked body does not state its size in advance, so it cannot be checked against the
        // limit and gets 411; a declared length above the limit gets 413.
        const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
        const auto length = wire::parseInt64(req.get_header_value("Content-Length"));
        if (chunked || (length && *length > kMaxBufferedBody)) {
            // A refused request does not reach serve, so it is logged here with its final status.
            state_.log.add({req.method,
                            rawPath(req),
                            rawQuery(req),
                            {req.headers.begin(), req.headers.end()},
                            length.value_or(0),
                            std::chrono::system_clock::now(),
                            chunked ? 411 : 413});
            sendError(res, chunked ? 411 : 413, "request body not accepted here");
            // The body is still unread; on a connection kept open its bytes would be taken for the
            // next request.
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

// Registers a handler under a method and a regular expression for the path. The library tries
// routes in the order they were added, so a narrower pattern must come before a wider one that
// also matches. The lambdas capture `this`, so the Router must stay in place while the server
// runs.
void Router::add(const std::string& method, const std::string& pattern, Auth auth, Body body, Handler handler) {
    auto shared = std::make_shared<Handler>(std::move(handler));
    if (body == Body::streamed) {
        // Remembered for the pre-routing hook, which would otherwise refuse large or chunked
        // uploads to this route.
        streamedPatterns_.emplace_back(method, std::regex(pattern));
        auto h = [this, auth, shared](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
            serve(auth, *shared, req, res, &reader);
        };
        if (method == "POST")
            server_.Post(pattern, h);
        else if (method == "PUT")
            server_.Put(pattern, h);
        else
            throw std::logic_error("streamed routes are POST or PUT");
        return;
    }
    auto h = [this, auth, shared](const httplib::Request& req, httplib::Response& res) {
        serve(auth, *shared, req, res, nullptr);
    };
    if (method == "GET")
        server_.Get(pattern, h);  // also takes HEAD
    else if (method == "POST")
        server_.Post(pattern, h);
    else if (method == "PUT")
        server_.Put(pattern, h);
    else if (method == "DELETE")
        server_.Delete(pattern, h);
    else if (method == "PATCH")
        server_.Patch(pattern, h);
    else if (method == "OPTIONS")
        server_.Options(pattern, h);
    else
        throw std::logic_error("unsupported method " + method);
}

// Must be called after all other routes are added, since ".*" matches every path. Going through
// add means that unknown paths are logged and can take faults too.
void Router::finish() {
    auto notFound = [](Call& call) { sendError(call.res, 404, "no such endpoint"); };
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"})
        add(method, ".*", Auth::none, Body::buffered, notFound);
}

// Logs the request, takes a fault, waits out its delay, then sends either the canned answer or the
// handler's, and finally completes the log entry.
void Router::serve(Auth auth, const Handler& handler, const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader* reader) {
    const std::string path = rawPath(req);
    ReceivedRequest received{
        req.method, path, rawQuery(req), {req.headers.begin(), req.headers.end()}, 0, std::chrono::system_clock::now(),
        0};
    received.clientPort = req.remote_port;
    // Logged before any delay or handler work, so a request still being served already shows in
    // the log, with status 0.
    const std::size_t sequence = state_.log.add(std::move(received));
    Call call{req, res, reader, {}, {}, false, false, 0};
    std::optional<TakenFault> taken;
    // Control requests take no faults; a queued "*" would otherwise hit them and be used up there.
    if (!isControlPath(path))
        taken = state_.faults.take(req.method, path);
    const Fault* fault = taken ? &taken->fault : nullptr;
    if (fault && fault->delay.count() > 0)
        std::this_thread::sleep_for(fault->delay);

    // A fault with a status replaces the whole answer, so neither the bearer check nor the handler
    // runs. With status 0 it just alters the normal answer below.
    if (fault && fault->status != 0) {
        call.drainBody();
        // A canned answer is sent as it stands: the HTTP library would
        // otherwise cut its body to the request's Range.
        const_cast<httplib::Request&>(req).ranges.clear();
        res.status = fault->status;
        // The provider below outlives `taken`, so it holds its own share of the text.
        const std::shared_ptr<const std::string> faultBody = taken->body;
        const std::string& body = *faultBody;
        // Without a content type in the fault, a body starting with '{' or '[' is sent as JSON and
        // anything else as plain text.
        const bool json = !body.empty() && (body.front() == '{' || body.front() == '[');
        const std::string type = !fault->contentType.empty() ? fault->contentType
                                 : json                      ? kJsonType
                                                             : "text/plain; charset=utf-8";
        if (!body.empty()) {
            // Sent from the shared text, not copied into the response.
            res.set_content_provider(body.size(), type,
                                     [faultBody](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         sink.write(faultBody->data() + offset, length);
                                         return true;
                                     });
        }
        for (const auto& [name, value] : fault->headers)
            res.set_header(name, value);
    } else {
        if (fault) {
            call.dropAfterBodyBytes = fault->dropAfterBodyBytes;
            call.changeEtag = fault->changeEtag;
            call.omitValidators = fault->omitValidators;
            for (const auto& [name, value] : fault->headers)
                res.set_header(name, value);
        }
        std::optional<std::string> sub;
        // Authentication is tried on bearer routes alone; on the others `sub` stays unset and
        // call.sub empty.
        if (auth == Auth::bearer && !(sub = state_.authenticate(req))) {
            call.drainBody();
            res.set_header("WWW-Authenticate", "Bearer realm=\"quillborn\", error=\"invalid_token\"");
            sendError(res, 401, "missing, unknown or expired access token");
        } else {
            if (sub)
                call.sub = *sub;
            try {
                // The handlers below go from specific to general: a JSON exception is also a
                // std::exception and would become a 500 instead of a 400 if that clause came
                // first.
                handler(call);
            } catch (const StoreFailure& failure) {
                call.drainBody();
                sendError(res, failure.status, failure.what());
            } catch (const nlohmann::json::exception& e) {
                call.drainBody();
                sendError(res, 400, std::string("malformed JSON: ") + e.what());
            } catch (const std::exception& e) {
                call.drainBody();
                sendError(res, 500, e.what());
            }
        }
        if (call.dropAfterBodyBytes)
            truncateBody(res, *call.dropAfterBodyBytes);
    }
    // Streamed bodies are counted as they are read, buffered ones by their size. A declared
    // Content-Length overrides both, as the count falls short when a handler stops early or the
    // body is multipart.
    std::int64_t bodySize = reader ? call.bodyBytes : static_cast<std::int64_t>(req.body.size());
    if (auto declared = wire::parseInt64(req.get_header_value("Content-Length")))
        bodySize = *declared;
    state_.log.setStatus(sequence, res.status, bodySize);
}

}  // namespace quillborn::emulator
