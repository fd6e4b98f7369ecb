// quillborn-emulator --data-dir DIR [--port N] [--tls]
// Serves the storage web-service emulator on 127.0.0.1, prints its base URL
// as one line, and serves until SIGTERM or SIGINT.

#include "emulator/emulator_server.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: quillborn-emulator --data-dir DIR [--port N] [--tls]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    quillborn::emulator::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data-dir" && i + 1 < argc) {
            options.dataDir = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            const long port = std::strtol(argv[++i], nullptr, 10);
            if (port < 0 || port > 65535)
                return usage();
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--tls") {
            options.tls = true;
        } else {
            return usage();
        }
    }
    if (options.dataDir.empty())
        return usage();

    // Block the stop signals in every thread; the main thread takes them with sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        quillborn::emulator::EmulatorServer server(options);
        server.start();
        std::cout << server.baseUrl() << std::endl;
        if (options.tls)
            std::cerr << "test CA: " << server.caCertificatePath().string() << "\n";
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "quillborn-emulator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
