#pragma once

// The main of every benchmark program: a Qt application around Google
// Benchmark's run.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <optional>

namespace quillborn::bench {

struct BenchMainOptions {
    // The XDG data, config and cache folders point into a temporary folder,
    // so that a run leaves nothing in the user's.
    bool privateHome = false;
    // Runs once the application exists, before any measurement.
    std::function<void()> prepare;
    // Runs after the last measurement, while the application still exists.
    std::function<void()> finish;
};

inline int runBenchmarks(int argc, char** argv, const BenchMainOptions& options = {}) {
    std::optional<QTemporaryDir> home;
    if (options.privateHome) {
        home.emplace();
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            setenv(var, qPrintable(home->path()), 1);
        }
    }
    QCoreApplication app(argc, argv);
    if (options.prepare) {
        options.prepare();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (options.finish) {
        options.finish();
    }
    return 0;
}

}  // namespace quillborn::bench
