#pragma once

// The emulator's test certificate authority: a CA key and certificate and a
// server certificate for 127.0.0.1 and localhost signed by it, as PEM files in
// one folder. Made once and reused, so a client that trusts the CA keeps
// trusting the emulator across restarts.

#include <filesystem>

namespace quillborn::emulator {

struct TlsFiles {
    std::filesystem::path caCert, caKey, serverCert, serverKey;
};

// Creates the files when any is missing; throws std::runtime_error on failure.
TlsFiles ensureTlsFiles(const std::filesystem::path& dir);

}  // namespace quillborn::emulator
