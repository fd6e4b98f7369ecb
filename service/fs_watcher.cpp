#include "service/fs_watcher.h"

#include "core/cancellation.h"
#include "service/service_log.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <thread>

namespace quillborn {

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                                | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// How much lower than the service the reader runs. Its first walk visits
// every entry below the selections to find their folders (12 ms of CPU at
// 10 000 files, growing with the tree) just after a selection is added,
// which is when a run often starts; on a busy core the service's main thread,
// woken by a request, waited behind it. Nothing it does is urgent: a change
// is acted on seconds later anyway.
constexpr int kReaderNicenessAbove = 10;
constexpr int kLowestPriority = 19;

void lowerThisThreadsPriority() {
    // On Linux a niceness belongs to the calling thread only.
    const id_t self = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0) {
        ::setpriority(PRIO_PROCESS, self, std::min(current + kReaderNicenessAbove, kLowestPriority));
    }
}

}  // namespace

// Owns the inotify descriptor and the thread that reads it. Everything here
// is touched by the worker thread only, except the stop descriptor.
class FSWatcher::InotifyWorker {
public:
    InotifyWorker(QStringList paths, std::function<void()> notify, log::Logger logger)
        : notify_(std::move(notify)), log_(std::move(logger)) {
        inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (inotify_ < 0 || stop_ < 0) {
            return;
        }
        thread_ = std::thread([this, paths] { run(paths); });
    }

    ~InotifyWorker() {
        if (thread_.joinable()) {
            // The join below runs on the main thread: a walk still under way
            // (slower at its lower priority) stops at its next entry.
            stopping_.store(true);
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof(one));
            thread_.join();
        }
        if (inotify_ >= 0) {
            ::close(inotify_);
        }
        if (stop_ >= 0) {
            ::close(stop_);
        }
    }

    bool isRunning() const { return thread_.joinable(); }
    bool isWatching() const { return watching_.load(); }

private:
    void watchTree(const std::filesystem::path& root) {
        std::error_code error;
        addWatch(root);
        for (std::filesystem::recursive_directory_iterator
                 it(root, std::filesystem::directory_options::skip_permission_denied, error),
             end;
             !error && it != end && !stopping_.load(std::memory_order_relaxed); it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error)) {
                addWatch(it->path());
            }
        }
    }

    void addWatch(const std::filesystem::path& dir) {
        const int wd = ::inotify_add_watch(inotify_, dir.c_str(), kWatchMask);
        if (wd >= 0) {
            folders_[wd] = dir;
        } else if (errno == ENOSPC && !limitLogged_) {
            limitLogged_ = true;
            log_.error(
                "FSWatcher: inotify watch limit reached; changes below unwatched folders are found by the "
                "periodic catch-up");
        }
    }

    void run(const QStringList& paths) {
        ::pthread_setname_np(::pthread_self(), "fs-watcher");
        lowerThisThreadsPriority();
        for (const QString& path : paths) {
            watchTree(std::filesystem::path(QFile::encodeName(path).toStdString()));
        }
        watching_ = true;
        alignas(inotify_event) char buffer[16 * 1024];
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        while (true) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            bool changed = false;
            ssize_t length = 0;
            while ((length = ::read(inotify_, buffer, sizeof(buffer))) > 0) {
                for (char* at = buffer; at < buffer + length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    at += sizeof(inotify_event) + event->len;
                    changed = true;  // an overflow (IN_Q_OVERFLOW) counts as a change too
                    if (event->mask & IN_IGNORED) {
                        folders_.erase(event->wd);
                        continue;
                    }
                    if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                        const auto parent = folders_.find(event->wd);
                        if (parent != folders_.end()) {
                            watchTree(parent->second / event->name);
                        }
                    }
                }
            }
            if (changed) {
                notify_();
            }
        }
    }

    std::function<void()> notify_;
    log::Logger log_;
    int inotify_ = -1;
    int stop_ = -1;
    bool limitLogged_ = false;
    std::atomic<bool> watching_{false};             // set by the worker once the initial walk is done
    std::atomic<bool> stopping_{false};             // set by the owner before it joins the worker
    std::map<int, std::filesystem::path> folders_;  // watch descriptor -> folder
    std::thread thread_;
};

FSWatcher::FSWatcher(Clock& clock, std::function<void()> callback, QObject* parent)
    : QObject(parent), log_(serviceLogger("FSWatcher")), clock_(clock), callback_(std::move(callback)) {}

FSWatcher::~FSWatcher() {
    stop();
}

void FSWatcher::start(QStringList paths) {
    stop();
    if (paths.isEmpty()) {
        return;
    }
    stopped_ = false;
    log_.info("Starting FSEventStream for %1 path(s)", {log::pub(qint64(paths.size()))});
    QPointer<FSWatcher> self(this);
    const quint64 generation = generation_;
    auto notify = [self, generation] {
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation] {
                if (self && self->generation_ == generation) {
                    self->noteEvent();
                }
            },
            Qt::QueuedConnection);
    };
    worker_ = std::make_unique<InotifyWorker>(paths, notify, log_);
    if (!worker_->isRunning()) {
        log_.error("Failed to create FSEventStream");
        worker_.reset();
    }
}

bool FSWatcher::isWatching() const {
    return worker_ && worker_->isWatching();
}

void FSWatcher::stop() {
    if (worker_) {
        worker_.reset();  // joins the reader
        log_.info("Stopped FSEventStream");
    }
    ++generation_;
    debounce_.cancel();
    debounce_ = SharedTask<void>();
    firstEventTime_.reset();
    stopped_ = true;
}

void FSWatcher::noteEvent() {
    if (stopped_) {
        return;
    }
    const std::chrono::nanoseconds now = clock_.monotonic();
    if (!firstEventTime_) {
        firstEventTime_ = now;
    }
    if (now - *firstEventTime_ >= kBurstCap) {
        fire();
        return;
    }
    debounce_.cancel();
    QPointer<FSWatcher> self(this);
    Clock* clock = &clock_;
    debounce_ = SharedTask<void>::start(
        [self, clock](CancellationToken token) { return fireAfterDebounce(self, clock, token); },
        CancellationToken::none());
}

QCoro::Task<void> FSWatcher::fireAfterDebounce(QPointer<FSWatcher> self, Clock* clock, CancellationToken token) {
    const std::chrono::nanoseconds quiet = kDebounce;
    try {
        co_await clock->sleep(quiet, token);
    } catch (const CancelledError&) {
        co_return;
    }
    if (self && !token.isCancelled()) {
        self->fire();
    }
}

void FSWatcher::fire() {
    if (stopped_) {
        return;
    }
    debounce_.cancel();
    debounce_ = SharedTask<void>();
    firstEventTime_.reset();
    log_.info("FSWatcher: debounce fired — triggering backup");
    if (callback_) {
        callback_();
    }
}

}  // namespace quillborn
