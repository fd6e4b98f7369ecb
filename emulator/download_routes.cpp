// Downloads: HEAD and GET of a file with validators (ETag, Last-Modified),
// one byte range per request and If-Range. The body streams from disk.

#include "emulator/server_state.h"
#include "emulator/wire_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace quillborn::emulator {

namespace {

constexpr std::size_t kReadBlock = 1 << 20;  // large reads keep loopback transfers near memory speed

struct ByteRange {
    std::int64_t first = 0, last = 0;  // inclusive
};

enum class RangeResult { none, ok, unsatisfiable };

// One range of the forms a-b, a- and -n. Several ranges are answered with the
// whole file, which HTTP allows.
RangeResult parseRange(const std::string& header, std::int64_t size, ByteRange& out) {
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0)
        return RangeResult::none;
    const std::string spec = header.substr(prefix.size());
    if (spec.find(',') != std::string::npos)
        return RangeResult::none;
    const std::size_t dash = spec.find('-');
    if (dash == std::string::npos)
        return RangeResult::none;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    if (a.empty()) {  // suffix range: the last n bytes
        const auto n = wire::parseInt64(b);
        if (!n || *n <= 0)
            return n ? RangeResult::unsatisfiable : RangeResult::none;
        out.first = std::max<std::int64_t>(0, size - *n);
        out.last = size - 1;
        return size > 0 ? RangeResult::ok : RangeResult::unsatisfiable;
    }
    const auto first = wire::parseInt64(a);
    const auto last = b.empty() ? std::optional<std::int64_t>(INT64_MAX) : wire::parseInt64(b);
    if (!first || !last || *first < 0 || *last < *first)
        return RangeResult::none;
    if (*first >= size)
        return RangeResult::unsatisfiable;
    out.first = *first;
    out.last = std::min(*last, size - 1);
    return RangeResult::ok;
}

// The stored file and one read buffer for the life of the response: a fresh
// megabyte per piece would be a new mapping, zeroed and faulted in each time.
// A small body gets a buffer of its own size: a megabyte would be mapped,
// faulted in and unmapped again for every request.
struct OpenFile {
    OpenFile(const std::filesystem::path& path, std::int64_t length)
        : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
          bufferSize(static_cast<std::size_t>(std::min<std::int64_t>(length, kReadBlock))),
          buffer(new char[bufferSize]) {}
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
    std::size_t bufferSize;
    std::unique_ptr<char[]> buffer;
};

void download(ServerState& state, Call& call) {
    auto file = state.store->item(call.match(1));
    if (!file || file->sub != call.sub || file->isFolder)
        throw StoreFailure(404, "unknown file");
    auto& res = call.res;
    std::string etag = file->etag;
    if (call.changeEtag)
        etag += "-" + wire::uniqueHex(4);
    etag = "\"" + etag + "\"";
    const std::string lastModified = wire::formatHttpDate(file->modified);
    if (!call.omitValidators) {
        res.set_header("ETag", etag);
        res.set_header("Last-Modified", lastModified);
    }
    res.set_header("Content-Disposition", wire::contentDisposition(file->name));
    res.set_header("Accept-Ranges", "bytes");

    // The HTTP library would apply the request's ranges a second time to what
    // this handler serves; the handler owns range handling, so it clears
    // them. The request object is not const where the library made it.
    const_cast<httplib::Request&>(call.req).ranges.clear();

    ByteRange range{0, file->size - 1};
    RangeResult ranged = RangeResult::none;
    if (call.req.has_header("Range")) {
        const std::string ifRange = call.req.get_header_value("If-Range");
        const bool validatorMatches =
            ifRange.empty() || (ifRange == etag && ifRange.rfind("W/", 0) != 0) || ifRange == lastModified;
        if (validatorMatches)
            ranged = parseRange(call.req.get_header_value("Range"), file->size, range);
    }
    if (ranged == RangeResult::unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(file->size));
        res.set_content("Requested range not satisfiable: the file has " + std::to_string(file->size) + " bytes",
                        "text/plain; charset=utf-8");
        return;
    }
    if (ranged == RangeResult::ok) {
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/"
                                            + std::to_string(file->size));
    } else {
        res.status = 200;
        range = {0, file->size - 1};
    }
    const std::int64_t length = file->size == 0 ? 0 : range.last - range.first + 1;
    if (length == 0) {
        res.set_content("", "application/octet-stream");
        return;
    }
    if (Store::isDatabaseContent(file->blob)) {
        auto bytes = state.store->databaseContent(file->blob);
        if (!bytes || static_cast<std::int64_t>(bytes->size()) != file->size)
            throw StoreFailure(500, "the file's content is missing");
        const auto cap = static_cast<std::size_t>(call.dropAfterBodyBytes.value_or(length));
        call.dropAfterBodyBytes.reset();  // applied here, on the stream
        auto shared = std::make_shared<const std::string>(std::move(*bytes));
        const auto start = static_cast<std::size_t>(range.first);
        res.set_content_provider(static_cast<std::size_t>(length), "application/octet-stream",
                                 [shared, start, cap](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
                                     if (offset >= cap)
                                         return false;  // closes the connection in the middle of the body
                                     return sink.write(shared->data() + start + offset, std::min(want, cap - offset));
                                 });
        return;
    }
    auto open = std::make_shared<OpenFile>(state.store->blobPath(file->blob), length);
    if (open->fd < 0)
        throw StoreFailure(500, "the file's content is missing");
    const std::int64_t start = range.first;
    const std::int64_t cap = call.dropAfterBodyBytes.value_or(length);
    call.dropAfterBodyBytes.reset();  // applied here, on the stream
    res.set_content_provider(static_cast<std::size_t>(length), "application/octet-stream",
                             [open, start, cap](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
                                 const auto at = static_cast<std::int64_t>(offset);
                                 if (at >= cap)
                                     return false;  // closes the connection in the middle of the body
                                 std::size_t n = std::min({want, open->bufferSize, static_cast<std::size_t>(cap - at)});
                                 const ssize_t got = ::pread(open->fd, open->buffer.get(), n, start + at);
                                 if (got <= 0)
                                     return false;
                                 return sink.write(open->buffer.get(), static_cast<std::size_t>(got));
                             });
}

}  // namespace

void addDownloadRoutes(Router& router, ServerState& state) {
    router.add("GET", std::string(kApiBase) + "/download/files/([^/]+)", Router::Auth::bearer, Router::Body::buffered,
               [&state](Call& c) { download(state, c); });
}

}  // namespace quillborn::emulator
