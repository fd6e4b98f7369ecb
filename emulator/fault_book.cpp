/*
 * Keeps a queue of faults that requests use up and a bounded log of requests with their outcomes.
 * A request takes the first queued fault whose method and path fit, which costs that fault one
 * use. Adding to the log gives a sequence number, and setStatus uses it later to fill in the
 * outcome, so numbers stay tied to their entries even when old entries are dropped or the log is
 * cleared.
 */
#include "emulator/fault_book.h"

#include <algorithm>
#include <cctype>

namespace quillborn::emulator {

namespace {

constexpr const char* kApiBasePath = "/api/v4.3";

bool matchesOne(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*')
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// For example, "/Items*" matches "/Items(a)" as it stands, and "/api/v4.3/Items(a)" once the
// 9-character base is cut off.
bool pathMatches(const std::string& pattern, const std::string& path) {
    if (pattern.empty() || pattern == "*")
        return true;
    if (matchesOne(pattern, path))
        return true;
    const std::string base = kApiBasePath;
    return path.compare(0, base.size(), base) == 0 && matchesOne(pattern, path.substr(base.size()));
}

std::string ReceivedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return {};
}

bool ReceivedRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& entry) { return equalsIgnoringCase(entry.first, name); });
}

void FaultBook::queue(Fault fault) {
    // take hands a fault out before counting it down, so one queued with 0 uses would still be
    // served once.
    if (fault.times < 1)
        return;
    auto body = std::make_shared<const std::string>(std::move(fault.body));
    fault.body.clear();
    std::lock_guard lock(mutex_);
    faults_.push_back(TakenFault{std::move(fault), std::move(body)});
}

void FaultBook::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<TakenFault> FaultBook::take(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const Fault& fault = it->fault;
        if ((!fault.method.empty() && !equalsIgnoringCase(fault.method, method)) || !pathMatches(fault.path, path))
            continue;
        // Copied before the erase below, which ends the entry that `it` and `fault` refer to.
        TakenFault taken = *it;
        if (--it->fault.times <= 0)
            faults_.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::size_t RequestLog::add(ReceivedRequest request) {
    std::lock_guard lock(mutex_);
    request.answered = request.time;
    entries_.push_back(std::move(request));
    if (entries_.size() > kMaxEntries) {
        entries_.pop_front();
        // With 100000 entries and first_ at 0, one more add drops number 0, moves first_ to 1 and
        // returns 100000.
        ++first_;
    }
    return first_ + entries_.size() - 1;
}

void RequestLog::setStatus(std::size_t sequence, int status, std::int64_t bodySize) {
    std::lock_guard lock(mutex_);
    // The entry may have been dropped or cleared while its request was served. Testing against
    // first_ first keeps the unsigned subtraction from wrapping.
    if (sequence < first_ || sequence - first_ >= entries_.size())
        return;
    auto& entry = entries_[sequence - first_];
    entry.status = status;
    entry.bodySize = bodySize;
    entry.answered = std::chrono::system_clock::now();
}

std::vector<ReceivedRequest> RequestLog::all() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::size_t RequestLog::receivedCount() const {
    std::lock_guard lock(mutex_);
    return first_ + entries_.size() - clearedAt_;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    // Numbers run on after a clear, so a late setStatus for an older request cannot land on a new
    // entry.
    first_ += entries_.size();
    clearedAt_ = first_;
    entries_.clear();
}

}  // namespace quillborn::emulator
