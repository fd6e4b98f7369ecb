// The emulator's rate for small requests, next to nginx serving the same
// sizes over the same TLS on loopback, both driven by one curl run with
// kConnections transfers at once (curl keeps that many connections alive):
//   OpenSessions: POST /upload/resumable with a file's metadata (~150 bytes)
//                 | nginx: PUT of the same body, stored as a file.
//   PutChunks:    the one 4 KiB chunk PUT that completes each session
//                 | nginx: PUT of 4 KiB, stored as a file.
//   Downloads:    GET of a 1 KiB file | nginx: GET of a 1 KiB file.
//   Listings:     GET of the file list of a folder of 20 files (~4 KiB of
//                 JSON) | nginx: GET of a 4 KiB file.
// Counters: requests per second and the server's CPU per request (the
// emulator runs in this process, which does nothing else while curl runs;
// nginx's from /proc). What a backup of small files asks of the server is
// the first two rows; the aim is 2 000 requests per second or more.

#include "bench/bench_main.h"
#include "bench/nginx_floor.h"
#include "bench/process_cpu.h"
#include "emulator/testing/emulator_fixture.h"
#include "emulator/tls_certificates.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using namespace quillborn;

constexpr int kRequests = 4000;
constexpr int kConnections = 5;  // the service's uploads and downloads at once
constexpr int kChunkSize = 4096;
constexpr int kDownloadSize = 1024;
constexpr int kListedFiles = 20;

QByteArray bytesOf(int size, char fill) {
    return QByteArray(size, fill);
}

struct Bench {
    Bench() {
        apiUrl = QString::fromStdString(emu.apiUrl());
        folder = emu.createBackupClient("BENCH", "Bench");
        ca = QString::fromStdString(emu.caCertificatePath().string());
        metadata = QStringLiteral(R"({"filename":"small.bin","parentId":"%1","fileSize":%2,)"
                                  R"("modified":"2024-01-01T00:00:00.000Z","conflictHandling":1})")
                       .arg(QString::fromStdString(folder))
                       .arg(kChunkSize)
                       .toUtf8();
        writeFile(dir.filePath("metadata.json"), metadata);
        writeFile(dir.filePath("chunk.bin"), bytesOf(kChunkSize, 'c'));
        const std::string downloadContent(kDownloadSize, 'd');
        for (int i = 0; i < kRequests; ++i)
            downloadIds.push_back(QString::fromStdString(
                emu.uploadFile(folder, "d" + std::to_string(i), downloadContent, "2024-01-01T00:00:00.000Z")));
        const std::string listed = emu.createFolder(folder, "listed");
        for (int i = 0; i < kListedFiles; ++i)
            emu.uploadFile(listed, "file number " + std::to_string(i) + ".txt", "x", "2024-01-01T00:00:00.000Z");
        listedFolder = QString::fromStdString(listed);
        if (nginx.available()) {
            const QString files = nginx.filesDir();
            for (int i = 0; i < kRequests; ++i)
                writeFile(files + QStringLiteral("/d%1").arg(i), bytesOf(kDownloadSize, 'd'));
            writeFile(files + "/listing.json", bytesOf(kChunkSize, 'l'));
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(nginx.note()));
        }
    }

    static void writeFile(const QString& path, const QByteArray& content) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
    }

    // One curl run over `config`, kConnections transfers at once; returns its wall time.
    double curl(const QString& config, bool bearer) const {
        QStringList arguments{
            "-s", "-S", "-f", "--cacert", ca, "--parallel", "--parallel-max", QString::number(kConnections)};
        if (bearer)
            arguments << "-H"
                      << "Authorization: Bearer " + QString::fromStdString(emu.accessToken());
        arguments << "-K" << config;
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start("/usr/bin/curl", arguments);
        process.waitForFinished(-1);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            qFatal("curl failed: %s", process.readAllStandardError().left(2000).constData());
        return seconds;
    }

    QString writeConfig(const QString& name, const QByteArray& text) const {
        const QString path = dir.filePath(name);
        writeFile(path, text);
        return path;
    }

    // kRequests fresh upload sessions; their ids from the replies.
    QStringList openSessions() const {
        const QString replies = dir.filePath("sessions");
        QDir(replies).removeRecursively();
        QDir().mkpath(replies);
        QByteArray config = "data-binary = \"@" + dir.filePath("metadata.json").toUtf8() + "\"\n"
                            + "header = \"Content-Type: application/json\"\n";
        for (int i = 0; i < kRequests; ++i)
            config += "url = \"" + apiUrl.toUtf8() + "/upload/resumable\"\noutput = \"" + replies.toUtf8() + "/"
                      + QByteArray::number(i) + "\"\n";
        curl(writeConfig("open-keep.conf", config), true);
        QStringList ids;
        for (int i = 0; i < kRequests; ++i) {
            QFile reply(replies + "/" + QString::number(i));
            reply.open(QIODevice::ReadOnly);
            const QString id = QJsonDocument::fromJson(reply.readAll()).object().value("uploadId").toString();
            if (id.isEmpty())
                qFatal("no upload session in reply %d", i);
            ids << id;
        }
        return ids;
    }

    emulator::EmulatorFixture emu{true};
    emulator::TlsFiles tls = emulator::ensureTlsFiles(emu.caCertificatePath().parent_path());
    bench::NginxFloor nginx{tls.serverCert, tls.serverKey};
    QTemporaryDir dir;
    QString apiUrl, ca, listedFolder;
    std::string folder;
    QByteArray metadata;
    QStringList downloadIds;
};

Bench& bench() {
    static Bench instance;
    return instance;
}

// Times `round` (one curl run of kRequests requests, set up by `prepare`
// outside the timing) and reports the rate and the server's CPU per request.
void measure(benchmark::State& state, const std::function<QString()>& prepare, bool bearer,
             const std::function<double()>& serverCpu) {
    Bench& b = bench();
    double seconds = 0, cpu = 0;
    for (auto _ : state) {
        const QString config = prepare();
        const double cpuBefore = serverCpu();
        const double elapsed = b.curl(config, bearer);
        cpu += serverCpu() - cpuBefore;
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    const double requests = double(kRequests) * double(state.iterations());
    state.counters["requests_per_s"] = requests / seconds;
    state.counters["server_cpu_us_per_request"] = cpu * 1e6 / requests;
}

double emulatorCpu() {
    return bench::processCpuSeconds();
}

double nginxCpu() {
    return bench().nginx.cpuSeconds();
}

bool skipWithoutNginx(benchmark::State& state) {
    if (bench().nginx.available())
        return false;
    state.SkipWithError(qPrintable(bench().nginx.note()));
    return true;
}

// A curl config of kRequests transfers: `head` for all of them, then each
// one's URL, with `upload` as its body when given, its reply thrown away.
QString transfers(const QString& name, const QByteArray& head, const std::function<QString(int)>& url,
                  const QString& upload = {}) {
    QByteArray config = head;
    // Uploads go without "Expect: 100-continue" (curl asks for it above
    // 1 KiB), as the client sends its chunks: no wait for "100 Continue".
    if (!upload.isEmpty())
        config += "header = \"Expect:\"\n";
    for (int i = 0; i < kRequests; ++i) {
        config += "url = \"" + url(i).toUtf8() + "\"\n";
        if (!upload.isEmpty())
            config += "upload-file = \"" + upload.toUtf8() + "\"\n";
        config += "output = \"/dev/null\"\n";
    }
    return bench().writeConfig(name, config);
}

void BM_Emulator_OpenSessions(benchmark::State& state) {
    Bench& b = bench();
    const QByteArray head = "data-binary = \"@" + b.dir.filePath("metadata.json").toUtf8() + "\"\n"
                            + "header = \"Content-Type: application/json\"\n";
    const auto prepare = [&b, head] {
        return transfers("open.conf", head, [&b](int) { return b.apiUrl + "/upload/resumable"; });
    };
    measure(state, prepare, true, emulatorCpu);
}

void BM_Nginx_PutSmallBodies(benchmark::State& state) {
    if (skipWithoutNginx(state))
        return;
    Bench& b = bench();
    const auto prepare = [&b] {
        return transfers(
            "nginx-small.conf", {}, [&b](int i) { return b.nginx.baseUrl() + "/up/m" + QString::number(i); },
            b.dir.filePath("metadata.json"));
    };
    measure(state, prepare, false, nginxCpu);
}

void BM_Emulator_PutChunks(benchmark::State& state) {
    Bench& b = bench();
    const QByteArray head = "header = \"Content-Range: bytes 0-" + QByteArray::number(kChunkSize - 1) + "/"
                            + QByteArray::number(kChunkSize) + "\"\n";
    const auto prepare = [&b, head] {
        const QStringList sessions = b.openSessions();
        return transfers(
            "chunks.conf", head, [&](int i) { return b.apiUrl + "/upload/resumable?uploadid=" + sessions[i]; },
            b.dir.filePath("chunk.bin"));
    };
    measure(state, prepare, true, emulatorCpu);
}

void BM_Nginx_PutChunks(benchmark::State& state) {
    if (skipWithoutNginx(state))
        return;
    Bench& b = bench();
    const auto prepare = [&b] {
        return transfers(
            "nginx-chunks.conf", {}, [&b](int i) { return b.nginx.baseUrl() + "/up/c" + QString::number(i); },
            b.dir.filePath("chunk.bin"));
    };
    measure(state, prepare, false, nginxCpu);
}

void BM_Emulator_Downloads(benchmark::State& state) {
    Bench& b = bench();
    const auto prepare = [&b] {
        return transfers("downloads.conf", {},
                         [&b](int i) { return b.apiUrl + "/download/files/" + b.downloadIds[i]; });
    };
    measure(state, prepare, true, emulatorCpu);
}

void BM_Nginx_Downloads(benchmark::State& state) {
    if (skipWithoutNginx(state))
        return;
    Bench& b = bench();
    const auto prepare = [&b] {
        return transfers("nginx-downloads.conf", {},
                         [&b](int i) { return b.nginx.baseUrl() + "/files/d" + QString::number(i); });
    };
    measure(state, prepare, false, nginxCpu);
}

void BM_Emulator_Listings(benchmark::State& state) {
    Bench& b = bench();
    const auto prepare = [&b] {
        return transfers("listings.conf", {}, [&b](int) { return b.apiUrl + "/client/filelist/" + b.listedFolder; });
    };
    measure(state, prepare, true, emulatorCpu);
}

void BM_Nginx_Listings(benchmark::State& state) {
    if (skipWithoutNginx(state))
        return;
    Bench& b = bench();
    const auto prepare = [&b] {
        return transfers("nginx-listings.conf", {}, [&b](int) { return b.nginx.baseUrl() + "/files/listing.json"; });
    };
    measure(state, prepare, false, nginxCpu);
}

}  // namespace

BENCHMARK(BM_Emulator_OpenSessions)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Nginx_PutSmallBodies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Emulator_PutChunks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Nginx_PutChunks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Emulator_Downloads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Nginx_Downloads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Emulator_Listings)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Nginx_Listings)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    return quillborn::bench::runBenchmarks(argc, argv);
}
