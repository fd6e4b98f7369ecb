#include "service/fs_watcher.h"

#include "core/cancellation.h"
#include "service/service_log.h"

#include <QFile>
#include <QPointer>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace quillborn {

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

// Owns the inotify descriptor and the thread that reads it. Everything here
// is touched by the worker thread only, except the stop descriptor.
class FSWatcher::InotifyWorker {
public:
    InotifyWorker(QStringList paths, std::function<void()> notify, log::Logger logger)
        : m_notify(std::move(notify)), m_log(std::move(logger)) {
        m_inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_inotify < 0 || m_stop < 0) {
            return;
        }
        m_thread = std::thread([this, paths] { run(paths); });
    }

    ~InotifyWorker() {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(m_stop, &one, sizeof(one));
            m_thread.join();
        }
        if (m_inotify >= 0) {
            ::close(m_inotify);
        }
        if (m_stop >= 0) {
            ::close(m_stop);
        }
    }

    bool isRunning() const { return m_thread.joinable(); }
    bool isWatching() const { return m_watching.load(); }

private:
    void watchTree(const std::filesystem::path& root) {
        std::error_code error;
        addWatch(root);
        for (std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied,
                                                              error), end;
             !error && it != end; it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error)) {
                addWatch(it->path());
            }
        }
    }

    void addWatch(const std::filesystem::path& dir) {
        const int wd = ::inotify_add_watch(m_inotify, dir.c_str(), kWatchMask);
        if (wd >= 0) {
            m_folders[wd] = dir;
        } else if (errno == ENOSPC && !m_limitLogged) {
            m_limitLogged = true;
            m_log.error("FSWatcher: inotify watch limit reached; changes below unwatched folders are found by the "
                        "periodic catch-up");
        }
    }

    void run(const QStringList& paths) {
        for (const QString& path : paths) {
            watchTree(std::filesystem::path(QFile::encodeName(path).toStdString()));
        }
        m_watching = true;
        alignas(inotify_event) char buffer[16 * 1024];
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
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
            while ((length = ::read(m_inotify, buffer, sizeof(buffer))) > 0) {
                for (char* at = buffer; at < buffer + length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    at += sizeof(inotify_event) + event->len;
                    changed = true;  // an overflow (IN_Q_OVERFLOW) counts as a change too
                    if (event->mask & IN_IGNORED) {
                        m_folders.erase(event->wd);
                        continue;
                    }
                    if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                        const auto parent = m_folders.find(event->wd);
                        if (parent != m_folders.end()) {
                            watchTree(parent->second / event->name);
                        }
                    }
                }
            }
            if (changed) {
                m_notify();
            }
        }
    }

    std::function<void()> m_notify;
    log::Logger m_log;
    int m_inotify = -1;
    int m_stop = -1;
    bool m_limitLogged = false;
    std::atomic<bool> m_watching{false};  // set by the worker once the initial walk is done
    std::map<int, std::filesystem::path> m_folders;  // watch descriptor -> folder
    std::thread m_thread;
};

FSWatcher::FSWatcher(Clock& clock, std::function<void()> callback, QObject* parent)
    : QObject(parent), m_log(serviceLogger("FSWatcher")), m_clock(clock), m_callback(std::move(callback)) {}

FSWatcher::~FSWatcher() {
    stop();
}

void FSWatcher::start(QStringList paths) {
    stop();
    if (paths.isEmpty()) {
        return;
    }
    m_stopped = false;
    m_log.info("Starting FSEventStream for %1 path(s)", {log::pub(qint64(paths.size()))});
    QPointer<FSWatcher> self(this);
    const quint64 generation = m_generation;
    auto notify = [self, generation] {
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation] {
                if (self && self->m_generation == generation) {
                    self->noteEvent();
                }
            },
            Qt::QueuedConnection);
    };
    m_worker = std::make_unique<InotifyWorker>(paths, notify, m_log);
    if (!m_worker->isRunning()) {
        m_log.error("Failed to create FSEventStream");
        m_worker.reset();
    }
}

bool FSWatcher::isWatching() const {
    return m_worker && m_worker->isWatching();
}

void FSWatcher::stop() {
    if (m_worker) {
        m_worker.reset();  // joins the reader
        m_log.info("Stopped FSEventStream");
    }
    ++m_generation;
    m_debounce.cancel();
    m_debounce = SharedTask<void>();
    m_firstEventTime.reset();
    m_stopped = true;
}

void FSWatcher::noteEvent() {
    if (m_stopped) {
        return;
    }
    const std::chrono::nanoseconds now = m_clock.monotonic();
    if (!m_firstEventTime) {
        m_firstEventTime = now;
    }
    if (now - *m_firstEventTime >= kBurstCap) {
        fire();
        return;
    }
    m_debounce.cancel();
    QPointer<FSWatcher> self(this);
    Clock* clock = &m_clock;
    m_debounce = SharedTask<void>::start([self, clock](CancellationToken token) { return fireAfterDebounce(self, clock, token); });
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
    if (m_stopped) {
        return;
    }
    m_debounce.cancel();
    m_debounce = SharedTask<void>();
    m_firstEventTime.reset();
    m_log.info("FSWatcher: debounce fired — triggering backup");
    if (m_callback) {
        m_callback();
    }
}

}  // namespace quillborn
