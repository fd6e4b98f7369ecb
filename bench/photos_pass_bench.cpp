// Photos passes over a generated photo folder against the in-process emulator
// (TLS on loopback), by hand: photos_pass_bench [small-count] [video-MiB]
//   first pass: 10 000 small JPEG files in 100 album folders, all new (one
//               upload each);
//   video pass: a 1 GiB video added (uploaded; every other asset reused);
//   unchanged:  the same pass again (every asset reused);
//   enumeration: a bare enumeration of the same folder, the unchanged pass's floor;
//   video:      the video alone through a bare UploadCoordinator, the
//               reference rate for its share of the first pass.
// Client CPU is the process's minus that of the emulator's threads (taken
// when it started), as in engine_bench.

#include "api/api_client.h"
#include "api/authorized_transport.h"
#include "api/files_api.h"
#include "api/upload_api.h"
#include "bench/process_cpu.h"
#include "core/clock.h"
#include "core/testing/async_test.h"
#include "emulator/testing/emulator_fixture.h"
#include "files/file_system.h"
#include "files/local_availability.h"
#include "persistence/resume_db.h"
#include "persistence/state_db.h"
#include "photos/photos_backup_coordinator.h"
#include "photos/photos_uploaders.h"
#include "platform/folder_photo_library.h"
#include "upload/upload_coordinator.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace quillborn;

using namespace quillborn::bench;

// Holds one in-process emulator and the client side that uploads to it, and times Photos passes
// over a generated folder. The constructor sets up the emulator, sessions, databases and small
// images; main() then calls pass(), enumerate() and bareVideoUpload() through measure(), which
// prints wall time and client CPU for each. The passes share db, resume and the emulator, so a
// later pass finds what an earlier one stored, and the order of calls in main() decides what each
// one has left to upload.
struct Bench {
    // Declared first and so destroyed last: the sessions and databases below are gone before the
    // emulator stops.
    emulator::EmulatorFixture emu{true};
    SystemClock clock;
    QThreadPool workers;
    // The photo folder and the authorization file live in `tree`, the databases and the passes'
    // temporary files in `data`, so nothing a pass writes for itself turns up among the photos.
    QTemporaryDir tree;
    QTemporaryDir data;
    std::set<long> emulatorThreads;
    std::optional<QuillbornSession> session;
    std::shared_ptr<AuthorizedTransport> transport;
    std::shared_ptr<FilesAPI> files;
    std::shared_ptr<UploadAPI> uploads;
    std::shared_ptr<StateDB> db;
    std::shared_ptr<ResumeDB> resume;
    SystemLocalAvailability availability;
    QString clientId = QStringLiteral("BENCH");
    QString rootFolderId;
    QString photoRoot;
    qint64 bytesOnDisk = 0;

    explicit Bench(int smallCount) {
        // Waits at most 5 s (500 rounds of 10 ms) for the emulator's threads to appear, then goes
        // on with those that are there.
        for (int i = 0; i < 500 && threadIds().size() < kEmulatorWorkers; ++i) {
            ::usleep(10'000);
        }
        // Taken before the client's sessions exist, so their threads are not in the set. The main
        // thread's id equals the process id on Linux; it is removed because its work belongs to
        // the client.
        emulatorThreads = threadIds();
        emulatorThreads.erase(::getpid());
        session = QuillbornSession{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                                   QString::fromStdString(emu.accessToken()), std::nullopt};
        const QString ca = QString::fromStdString(emu.caCertificatePath().string());
        // The API session and the transfer session are separate, and both are given the emulator's
        // CA certificate, without which its TLS certificate would not verify.
        HttpSessionOptions options = APIClient::defaultSessionOptions();
        options.extraCaCertificatesFile = ca;
        transport = AuthorizedTransport::create([this] { return session; });
        files = std::make_shared<FilesAPI>(
            APIClient::create(transport, std::make_shared<HttpSession>(options, clock), clock));
        uploads = std::make_shared<UploadAPI>(transport, UploadAPI::makeTransferSession(clock, ca), clock, workers);
        StateDBOptions dbOptions{.clock = clock, .homeFolder = [] { return QDir::homePath(); }};
        db = std::make_shared<StateDB>(data.filePath("state.sqlite"), dbOptions);
        resume = std::make_shared<ResumeDB>(data.filePath("resume.sqlite"), clock);
        // The emulator must know this client before a pass runs: pass() hands the same clientId
        // and the returned folder id to its uploader.
        rootFolderId = QString::fromStdString(emu.createBackupClient(clientId.toStdString(), "Bench"));

        photoRoot = tree.filePath("Pictures");
        // The picture is encoded once and its bytes reused for every file, so setup does not grow
        // by an encoding per image.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        // Image 123 becomes "Album 1/IMG_00123.jpg", ending in "123" eight times. The tails differ
        // for any two numbers: 1 gives eight digits and 11 gives sixteen.
        for (int i = 0; i < smallCount; ++i) {
            const QString folder = photoRoot + QStringLiteral("/Album %1").arg(i / 100);
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
            file.open(QIODevice::WriteOnly);
            // Bytes after the image's end marker keep it a valid JPEG with unique content.
            file.write(jpeg + QByteArray::number(i).repeated(8));
            bytesOnDisk += file.size();
        }
        QDir().mkpath(tree.filePath("config"));
        // libraryOptions() names this same file, so it has to be written before the first library
        // is made.
        platform::PhotoAuthorizationFile(tree.filePath("config/auth"))
            .write(platform::PhotoAuthorizationStatus::authorized);
    }

    // The total includes the CPU spent on setup, so only the difference between two calls is
    // meaningful; measure() takes it that way.
    double clientCpuSeconds() const {
        double emulator = 0;
        for (long tid : emulatorThreads) {
            emulator += threadCpuSeconds(tid);
        }
        return processCpuSeconds() - emulator;
    }

    platform::FolderPhotoLibraryOptions libraryOptions() const {
        platform::FolderPhotoLibraryOptions options;
        options.root = photoRoot;
        options.authorizationFile = tree.filePath("config/auth");
        return options;
    }

    // Library, coordinator and uploader are new for each pass. What was uploaded before is known
    // only through db, resume and the emulator, which is what lets an unchanged pass reuse its
    // assets.
    PhotosBackupSummary pass() {
        auto library = std::make_shared<platform::FolderPhotoLibrary>(libraryOptions(), workers);
        auto coordinator = std::make_shared<UploadCoordinator>(
            *uploads, resume, clock, std::make_shared<PosixFileSystem>(), workers, availability);
        auto uploader = std::make_shared<PhotoKitResourceUploader>(files, coordinator, db, clientId, rootFolderId);
        PhotosBackupCoordinator::Options options;
        options.temporaryDirectory = data.path();
        auto pass = std::make_shared<PhotosBackupCoordinator>(library, uploader, db, clientId, options, clock);
        const PhotosBackupCoordinator::Progress noProgress;
        const PhotosBackupCoordinator::Checkpoint noCheckpoint;
        const PhotosBackupCoordinator::Reconcile noReconcile;
        const CancellationToken cancel = CancellationToken::none();
        return runAsync(pass->run(noProgress, 0, noCheckpoint, noReconcile, cancel), std::chrono::hours(1));
    }

    // Uses the same options as pass() but no uploader or database, so it costs the folder scan
    // alone.
    qsizetype enumerate() {
        platform::FolderPhotoLibrary library(libraryOptions(), workers);
        const CancellationToken cancel = CancellationToken::none();
        return runAsync(library.enumerateAssets(false, cancel), std::chrono::hours(1)).size();
    }

    // Needs movie.mp4, which main() writes before the video pass. The upload carries its own name,
    // reference.mp4, in the client's root folder.
    void bareVideoUpload() {
        auto coordinator = std::make_shared<UploadCoordinator>(
            *uploads, resume, clock, std::make_shared<PosixFileSystem>(), workers, availability);
        const QString path = photoRoot + "/movie.mp4";
        const QString parent = rootFolderId;
        const std::optional<QString> name = QStringLiteral("reference.mp4");
        const CancellationToken cancel = CancellationToken::none();
        runAsync(coordinator->upload(path, parent, name, cancel), std::chrono::hours(1));
    }
};

// CPU is read outside the timed span, before the timer starts and after it is read. For example,
// 10 000 assets in 4 s with 2 s of client CPU print 2500 assets/s and 200 us per asset; MB are
// 10^6 bytes. With no assets the CPU column is 0 instead of a division by zero.
template <class F>
void measure(Bench& bench, const char* label, qint64 assets, qint64 bytes, F work) {
    QElapsedTimer timer;
    const double cpuBefore = bench.clientCpuSeconds();
    timer.start();
    work();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = bench.clientCpuSeconds() - cpuBefore;
    std::printf("%-12s %8.3f s  %10.0f assets/s  %8.1f MB/s  %7.1f us client CPU per asset\n", label, seconds,
                double(assets) / seconds, double(bytes) / 1e6 / seconds, assets > 0 ? cpu / double(assets) * 1e6 : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int smallCount = argc > 1 ? std::atoi(argv[1]) : 10'000;
    // The product is computed in 64 bits, as 4096 MiB would overflow an int. An argument of 0
    // leaves out both video measurements.
    const qint64 videoBytes = (argc > 2 ? std::atoll(argv[2]) : 1024) * 1024 * 1024;
    Bench bench(smallCount);
    std::printf("%d small images (%.1f MB) and a %lld MiB video\n", smallCount, double(bench.bytesOnDisk) / 1e6,
                static_cast<long long>(videoBytes >> 20));

    PhotosBackupSummary summary;
    measure(bench, "first pass", smallCount, bench.bytesOnDisk, [&] { summary = bench.pass(); });
    std::printf("             %lld uploaded, %lld failed\n", static_cast<long long>(summary.resourcesUploaded),
                static_cast<long long>(summary.failedAssets));
    qint64 assets = smallCount;
    if (videoBytes > 0) {
        // Written after the first pass and outside the timing, so the next pass finds exactly one
        // new asset. That pass is counted as one asset, so its CPU figure is that of the whole
        // pass, reuse of the small images included.
        writeFile(bench.photoRoot + "/movie.mp4", videoBytes, 42);
        assets += 1;
        measure(bench, "video pass", 1, videoBytes, [&] { summary = bench.pass(); });
        std::printf("             %lld uploaded, %lld reused\n", static_cast<long long>(summary.resourcesUploaded),
                    static_cast<long long>(summary.assetsReused));
    }
    // No bytes are expected to move, so 0 is passed and the MB/s column reads 0.
    measure(bench, "unchanged", assets, 0, [&] { summary = bench.pass(); });
    std::printf("             %lld reused\n", static_cast<long long>(summary.assetsReused));
    measure(bench, "enumeration", assets, 0, [&] { bench.enumerate(); });
    if (videoBytes > 0) {
        measure(bench, "bare video", 1, videoBytes, [&] { bench.bareVideoUpload(); });
    }
    // Bench destroys its databases and folders before `workers`, which is declared ahead of them;
    // waiting here keeps a pool task from running on after they are gone.
    bench.workers.waitForDone();
    return 0;
}
