#pragma once

// Shared by the benchmarks that run the emulator in-process: CPU time per
// thread, so the client's share can be told from the emulator's, and files
// of pseudo-random bytes. The thread readers take another process's id to
// look at a child (the service program); 0 is this process.

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace quillborn::bench {

// The emulator's HTTP worker threads (its kWorkerThreads).
inline constexpr std::size_t kEmulatorWorkers = 128;

// /proc/self or /proc/<pid>.
inline std::string procFolder(long pid) {
    return pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
}

inline std::set<long> threadIds(long pid = 0) {
    std::set<long> ids;
    if (DIR* dir = ::opendir((procFolder(pid) + "/task").c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ids.insert(std::strtol(entry->d_name, nullptr, 10));
            }
        }
        ::closedir(dir);
    }
    return ids;
}

// User plus system time of a /proc stat file (fields 14 and 15).
inline double statCpuSeconds(const std::string& statPath) {
    std::ifstream stat(statPath);
    std::string line;
    std::getline(stat, line);
    const auto afterName = line.rfind(')');
    if (afterName == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(afterName + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

inline double threadCpuSeconds(long tid, long pid = 0) {
    // append(): g++ 12 reports a false -Warray-bounds on a chain of `+`.
    return statCpuSeconds(procFolder(pid).append("/task/").append(std::to_string(tid)).append("/stat"));
}

// The whole process's time, threads that ended included.
inline double processCpuSeconds(long pid) {
    return statCpuSeconds(procFolder(pid) + "/stat");
}

inline std::string threadName(long tid, long pid = 0) {
    std::ifstream comm(procFolder(pid) + "/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

inline double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The calling thread's own time.
inline double currentThreadCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline void writeFile(const QString& path, qint64 size, std::uint64_t seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::abort();
    }
    QByteArray block(qMin<qint64>(size, 8 * 1024 * 1024), Qt::Uninitialized);
    std::uint64_t x = seed | 1;
    for (qint64 written = 0; written < size; written += block.size()) {
        auto* words = reinterpret_cast<std::uint64_t*>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            words[i] = x;
        }
        file.write(block.constData(), qMin<qint64>(block.size(), size - written));
    }
}

// A tree of `folders` folders ("Folder N") of `filesPerFolder` files
// ("Document N.txt") of `size` bytes each, every file's bytes its own.
inline void writeSmallFileTree(const QString& root, int folders, int filesPerFolder, qint64 size) {
    for (int d = 0; d < folders; ++d) {
        const QString folder = root + QStringLiteral("/Folder %1").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < filesPerFolder; ++f) {
            writeFile(folder + QStringLiteral("/Document %1.txt").arg(f), size, std::uint64_t(d) * 1000 + f + 1);
        }
    }
}

}  // namespace quillborn::bench
