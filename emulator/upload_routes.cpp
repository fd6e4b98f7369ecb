// Uploads: the resumable protocol (open a session, PUT chunks with
// Content-Range, query with "bytes */total", cancel with DELETE) and the
// single-request multipart upload. Bodies stream straight to disk.

#include "emulator/server_state.h"
#include "emulator/wire_format.h"

#include <fcntl.h>
#include <unistd.h>

namespace quillborn::emulator {

namespace {

// How long an idle session is kept before the server forgets it.
constexpr std::int64_t kSessionLifetimeMs = 7LL * 24 * 3600 * 1000;
constexpr std::size_t kMaxMetadataBytes = 64 * 1024;
constexpr std::size_t kWriteBlock = 1 << 20;
// Files up to this size, sent in one chunk, are kept in the database: below
// about 100 KB SQLite reads and writes a blob faster than the file system
// makes, writes and later unlinks a file of its own.
constexpr std::int64_t kDatabaseContentMax = 64 * 1024;

struct Metadata {
    std::string filename, parentId;
    std::int64_t fileSize = 0, modified = 0;
    int conflictHandling = 0;
};

Metadata parseMetadata(const std::string& text) {
    const auto body = parseJsonObject(text);
    auto string = [&](const char* key) {
        auto it = body.find(key);
        if (it == body.end() || !it->is_string())
            throw StoreFailure(400, std::string("metadata \"") + key + "\" must be a string");
        return it->get<std::string>();
    };
    auto integer = [&](const char* key) {
        auto it = body.find(key);
        if (it == body.end() || !it->is_number_integer())
            throw StoreFailure(400, std::string("metadata \"") + key + "\" must be an integer");
        return it->get<std::int64_t>();
    };
    Metadata m;
    m.filename = string("filename");
    m.parentId = string("parentId");
    m.fileSize = integer("fileSize");
    const auto modified = wire::parseIsoDate(string("modified"));
    if (!modified)
        throw StoreFailure(400, "metadata \"modified\" is not an ISO-8601 date-time");
    m.modified = *modified;
    m.conflictHandling = static_cast<int>(integer("conflictHandling"));
    if (m.fileSize < 0)
        throw StoreFailure(400, "metadata \"fileSize\" is negative");
    return m;
}

nlohmann::json fileJson(const ItemRow& file) {
    return {{"id", file.id}, {"name", file.name}, {"parentId", file.parentId}, {"size", file.size}};
}

// Closes the descriptor and, unless released, removes the file.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path, bool truncate = true) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0600);
        if (fd_ < 0)
            throw StoreFailure(500, "cannot open " + path_.string());
    }
    ~TemporaryFile() {
        ::close(fd_);
        if (!kept_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    bool writeAt(const char* data, std::size_t size, std::int64_t offset) {
        while (size > 0) {
            const ssize_t n = ::pwrite(fd_, data, size, offset);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
            offset += n;
        }
        return true;
    }
    void keep() { kept_ = true; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

// Marks one session busy for the life of a chunk, so two PUTs cannot write it at once.
class SessionGuard {
public:
    SessionGuard(ServerState& state, std::string id) : state_(state), id_(std::move(id)) {
        std::lock_guard lock(state_.uploadsMutex);
        acquired_ = state_.busyUploads.insert(id_).second;
    }
    ~SessionGuard() {
        if (!acquired_)
            return;
        std::lock_guard lock(state_.uploadsMutex);
        state_.busyUploads.erase(id_);
    }
    bool acquired() const { return acquired_; }

private:
    ServerState& state_;
    std::string id_;
    bool acquired_ = false;
};

void setHeldRange(httplib::Response& res, std::int64_t received) {
    // With nothing held there is no last index; the value then names none.
    res.set_header("Range", received > 0 ? "bytes=0-" + std::to_string(received - 1) : std::string("bytes=0-"));
}

UploadRow requireSession(ServerState& state, Call& call) {
    auto session = state.store->upload(call.req.get_param_value("uploadid"));
    if (!session || session->sub != call.sub)
        throw StoreFailure(404, "unknown upload session");
    if (session->completedFileId.empty() && session->expiresAt <= wire::nowMs()) {
        std::error_code ignored;
        std::filesystem::remove(state.store->uploadPartPath(session->id), ignored);
        state.store->deleteUpload(session->id);
        throw StoreFailure(404, "upload session expired");
    }
    return *session;
}

void answerWithFile(Call& call, const UploadRow& session, int status, const std::optional<ItemRow>& file) {
    setHeldRange(call.res, session.size);
    sendJson(call.res, status, file ? fileJson(*file) : nlohmann::json{{"id", session.completedFileId}});
}

void answerCompleted(ServerState& state, Call& call, const UploadRow& session, int status) {
    answerWithFile(call, session, status, state.store->item(session.completedFileId));
}

// Stores the session's file once its last byte is in and answers 201.
void complete(ServerState& state, Call& call, UploadRow& session, const ContentFile& content) {
    std::string replaced;
    const ItemRow file = state.store->completeUpload(session, content, replaced);
    state.deleteBlobs({replaced});
    session.received = session.size;
    session.completedFileId = file.id;
    answerWithFile(call, session, 201, file);
}

// An empty file has no chunk, so no part file yet.
void completeEmpty(ServerState& state, Call& call, UploadRow& session) {
    const auto part = state.store->uploadPartPath(session.id);
    if (!std::filesystem::exists(part))
        TemporaryFile(part, false).keep();
    complete(state, call, session, ContentFile{part, {}});
}

// A small file's one chunk: its bytes kept in memory and stored with the
// file's row, without a file of their own.
void storeSmallFile(ServerState& state, Call& call, UploadRow& session, std::int64_t heldBefore) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(session.size));
    const bool whole = call.readBody([&](const char* data, std::size_t size) {
        if (static_cast<std::int64_t>(bytes.size() + size) > session.size)
            return false;
        bytes.append(data, size);
        return true;
    });
    // A chunk counts only when it arrived whole.
    if (!whole || static_cast<std::int64_t>(bytes.size()) != session.size)
        throw StoreFailure(400, "the chunk did not arrive whole");
    session.received = session.size;
    try {
        complete(state, call, session, ContentFile{{}, {}, &bytes});
    } catch (const StoreFailure&) {
        // Refused, yet the bytes are held: where a later chunk expects them.
        TemporaryFile part(state.store->uploadPartPath(session.id));
        if (part.writeAt(bytes.data(), bytes.size(), 0))
            part.keep();
        throw;
    }
    // A part file from earlier chunks now holds nothing that counts.
    std::error_code ignored;
    if (heldBefore > 0)
        std::filesystem::remove(state.store->uploadPartPath(session.id), ignored);
}

void openSession(ServerState& state, Call& call) {
    const Metadata m = parseMetadata(call.req.body);
    state.store->checkFileTarget(call.sub, m.parentId, m.filename, m.fileSize, m.conflictHandling);
    const UploadRow session = state.store->createUpload(call.sub, m.parentId, m.filename, m.fileSize, m.modified,
                                                        m.conflictHandling, wire::nowMs() + kSessionLifetimeMs);
    // The part file is made by the first chunk (or the completion of an empty file).
    const std::string name =
        state.uploadIdsAsUrls ? state.baseUrl + kApiBase + "/upload/resumable?uploadid=" + session.id : session.id;
    sendJson(call.res, 200, {{"uploadId", name}});
}

void putChunk(ServerState& state, Call& call) {
    UploadRow session = requireSession(state, call);
    const std::string range = call.req.get_header_value("Content-Range");
    const std::string prefix = "bytes ";
    const std::size_t slash = range.find('/');
    if (range.compare(0, prefix.size(), prefix) != 0 || slash == std::string::npos)
        throw StoreFailure(400, "Content-Range must read bytes first-last/total or bytes */total");
    const auto total = wire::parseInt64(range.substr(slash + 1));
    if (!total || *total != session.size)
        throw StoreFailure(400, "Content-Range total differs from the session's file size");
    const std::string span = range.substr(prefix.size(), slash - prefix.size());

    if (span == "*") {  // status query
        call.drainBody();
        if (!session.completedFileId.empty())
            return answerCompleted(state, call, session, 200);
        if (session.size == 0)
            return completeEmpty(state, call, session);
        setHeldRange(call.res, session.received);
        return sendJson(call.res, 308, {{"uploadId", session.id}, {"received", session.received}});
    }
    const std::size_t dash = span.find('-');
    const auto first = wire::parseInt64(span.substr(0, dash));
    const auto last = dash == std::string::npos ? std::nullopt : wire::parseInt64(span.substr(dash + 1));
    if (!first || !last || *first < 0 || *last < *first || *last >= session.size)
        throw StoreFailure(400, "Content-Range is outside the file");
    const std::int64_t length = *last - *first + 1;
    if (auto declared = wire::parseInt64(call.req.get_header_value("Content-Length")); declared && *declared != length)
        throw StoreFailure(400, "Content-Length differs from the Content-Range span");
    if (!session.completedFileId.empty()) {
        call.drainBody();
        return answerCompleted(state, call, session, 200);
    }
    if (*first > session.received) {  // a gap: take nothing, say what is held
        call.drainBody();
        setHeldRange(call.res, session.received);
        return sendJson(call.res, 308, {{"uploadId", session.id}, {"received", session.received}});
    }
    SessionGuard guard(state, session.id);
    if (!guard.acquired())
        throw StoreFailure(409, "another request is writing this upload session");

    // A chunk that is the whole file goes straight into its content file:
    // a small file then makes one file instead of a part file it renames.
    const bool wholeFile = *first == 0 && length == session.size;
    const std::int64_t heldBefore = session.received;
    if (wholeFile && length <= kDatabaseContentMax)
        return storeSmallFile(state, call, session, heldBefore);
    const std::string blob = wholeFile ? wire::uniqueHex(16) : std::string();
    const auto partPath = [&state, &session] { return state.store->uploadPartPath(session.id); };
    TemporaryFile target(wholeFile ? state.store->blobPath(blob) : partPath(), wholeFile);
    // The bytes the part file holds already stay whatever becomes of this chunk.
    if (!wholeFile && heldBefore > 0)
        target.keep();
    // The HTTP library hands the body over in pieces of a few KiB; collecting
    // them into large writes keeps the file system out of a bulk upload's time.
    // Sized to the chunk when needed: a megabyte fresh from the heap for a
    // small file's one chunk costs more than its bytes (page faults, then the trim).
    std::string pending;
    std::int64_t written = 0;  // received so far, pending included
    bool ok = true;
    auto flush = [&] {
        ok = ok
             && target.writeAt(pending.data(), pending.size(),
                               *first + written - static_cast<std::int64_t>(pending.size()));
        pending.clear();
        return ok;
    };
    const bool whole = call.readBody([&](const char* data, std::size_t size) {
        if (written + static_cast<std::int64_t>(size) > length) {
            ok = false;
            return false;
        }
        // The rest of the chunk in one piece, nothing collected: written as it
        // came, without a buffer (a small file's chunk, usually).
        if (pending.empty() && written + static_cast<std::int64_t>(size) == length) {
            ok = target.writeAt(data, size, *first + written);
            written += static_cast<std::int64_t>(size);
            return ok;
        }
        pending.reserve(static_cast<std::size_t>(std::min<std::int64_t>(length, kWriteBlock)));
        pending.append(data, size);
        written += static_cast<std::int64_t>(size);
        return pending.size() < kWriteBlock || flush();
    });
    flush();
    // A chunk counts only when it arrived whole.
    if (!whole || !ok || written != length)
        throw StoreFailure(400, "the chunk did not arrive whole");
    target.keep();
    session.received = std::max(session.received, *last + 1);
    if (wholeFile) {
        try {
            complete(state, call, session, ContentFile{{}, blob});
        } catch (const StoreFailure&) {
            // Refused, yet the bytes are held: where a later chunk expects them.
            std::error_code ignored;
            std::filesystem::rename(target.path(), partPath(), ignored);
            throw;
        }
        // A part file from earlier chunks now holds nothing that counts.
        std::error_code ignored;
        if (heldBefore > 0)
            std::filesystem::remove(partPath(), ignored);
        return;
    }
    if (session.received == session.size)
        return complete(state, call, session, ContentFile{target.path(), {}});
    state.store->setUploadReceived(session.id, session.received);
    setHeldRange(call.res, session.received);
    sendJson(call.res, 308, {{"uploadId", session.id}, {"received", session.received}});
}

void cancelSession(ServerState& state, Call& call) {
    const UploadRow session = requireSession(state, call);
    std::error_code ignored;
    std::filesystem::remove(state.store->uploadPartPath(session.id), ignored);
    state.store->deleteUpload(session.id);
    call.res.status = 204;
}

void multipartUpload(ServerState& state, Call& call) {
    TemporaryFile content(state.store->newTemporaryPath());
    std::string metadataText, currentPart;
    std::optional<Metadata> metadata;
    std::optional<StoreFailure> refusal;
    std::int64_t written = 0;
    bool sawContent = false, writeFailed = false;
    const bool whole = call.readMultipart(
        [&](const httplib::MultipartFormData& part) {
            currentPart = part.name;
            if (currentPart == "filedata") {
                sawContent = true;
                // Refuse before the bytes arrive when the target is already known to be refused.
                if (!metadata && !refusal) {
                    try {
                        metadata = parseMetadata(metadataText);
                        state.store->checkFileTarget(call.sub, metadata->parentId, metadata->filename,
                                                     metadata->fileSize, metadata->conflictHandling);
                    } catch (const StoreFailure& failure) {
                        refusal = failure;
                    }
                }
            }
            return true;
        },
        [&](const char* data, std::size_t size) {
            if (currentPart == "metadata") {
                if (metadataText.size() + size > kMaxMetadataBytes)
                    return false;
                metadataText.append(data, size);
            } else if (currentPart == "filedata" && !refusal && !writeFailed) {
                writeFailed = !content.writeAt(data, size, written);
                written += static_cast<std::int64_t>(size);
            }
            return true;
        });
    if (!whole)
        throw StoreFailure(400, "the multipart body did not arrive whole");
    if (refusal)
        throw *refusal;
    if (writeFailed)
        throw StoreFailure(500, "could not store the content");
    if (!metadata)
        metadata = parseMetadata(metadataText);
    if (!sawContent)
        throw StoreFailure(400, "the \"filedata\" part is missing");
    if (written != metadata->fileSize)
        throw StoreFailure(400, "the content length differs from \"fileSize\"");
    std::string replaced;
    const ItemRow file =
        state.store->commitFile(call.sub, metadata->parentId, metadata->filename, written, metadata->modified,
                                metadata->conflictHandling, content.path(), replaced);
    content.keep();  // moved into the store
    state.deleteBlobs({replaced});
    sendJson(call.res, 201, fileJson(file));
}

}  // namespace

void addUploadRoutes(Router& router, ServerState& state) {
    using A = Router::Auth;
    using B = Router::Body;
    const std::string base = kApiBase;
    router.add("POST", base + "/upload/resumable", A::bearer, B::buffered,
               [&state](Call& c) { openSession(state, c); });
    router.add("PUT", base + "/upload/resumable", A::bearer, B::streamed, [&state](Call& c) { putChunk(state, c); });
    router.add("DELETE", base + "/upload/resumable", A::bearer, B::buffered,
               [&state](Call& c) { cancelSession(state, c); });
    router.add("POST", base + "/upload", A::bearer, B::streamed, [&state](Call& c) { multipartUpload(state, c); });
}

}  // namespace quillborn::emulator
