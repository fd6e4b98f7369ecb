#pragma once

// The floor of a first backup of many small files: curl sending the two
// requests the client sends per file (open the upload session, PUT its one
// chunk read from the file) to the same emulator, for the same files into
// the same folders, `parallel` at a time on kept-alive connections: one curl
// run opening every session, then one sending every chunk. Its wall time is
// the benchmark's (manual time); counters files_per_s and curl's own CPU per
// file (curl_cpu_ms_per_file). The folders and an account's backup client
// are made straight in the emulator's store, outside the timing.
// measureNginx sends the same requests to nginx instead.

#include "bench/nginx_floor.h"
#include "emulator/testing/emulator_fixture.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

namespace quillborn::bench {

struct SmallFilesCurlFloor {
    emulator::EmulatorFixture& emu;
    // The tree: "Folder <d>/Document <f>.txt", every file `fileSize` bytes.
    QString root;
    int folders = 0;
    int filesPerFolder = 0;
    qint64 fileSize = 0;

    void measure(benchmark::State& state, int parallel, const std::string& clientId) const {
        const QByteArray common = "cacert = " + quoted(QString::fromStdString(emu.caCertificatePath().string()))
                                  + "\nfail\nheader = \"Authorization: Bearer "
                                  + QByteArray::fromStdString(emu.accessToken()) + "\"\n";
        const QString apiUrl = QString::fromStdString(emu.apiUrl());
        double seconds = 0;
        double cpu = 0;
        int iteration = 0;
        for (auto _ : state) {
            QTemporaryDir dir;
            const std::string backupRoot = emu.createBackupClient(clientId + "-" + std::to_string(++iteration), "Curl");
            QByteArray sessions;
            QStringList files;
            for (int d = 0; d < folders; ++d) {
                const QString folderId =
                    QString::fromStdString(emu.createFolder(backupRoot, "Folder " + std::to_string(d)));
                for (int f = 0; f < filesPerFolder; ++f) {
                    const QString name = QStringLiteral("Document %1.txt").arg(f);
                    files << root + QStringLiteral("/Folder %1/").arg(d) + name;
                    const QByteArray metadata = QJsonDocument(QJsonObject{{"filename", name},
                                                                          {"parentId", folderId},
                                                                          {"fileSize", fileSize},
                                                                          {"modified", "2024-01-01T00:00:00.000Z"},
                                                                          {"conflictHandling", 1}})
                                                    .toJson(QJsonDocument::Compact);
                    if (!sessions.isEmpty())
                        sessions += "next\n";
                    sessions += common + "url = " + quoted(apiUrl + "/upload/resumable")
                                + "\nheader = \"Content-Type: application/json\"\ndata-binary = "
                                + quoted(QString::fromUtf8(metadata))
                                + "\noutput = " + quoted(dir.filePath(QString::number(files.size() - 1))) + "\n";
                }
            }
            writeText(dir.filePath("sessions.conf"), sessions);

            const double cpuBefore = childrenCpuSeconds();
            double elapsed = runCurl(dir.filePath("sessions.conf"), parallel);
            QByteArray chunks;
            const QByteArray range = "header = \"Content-Range: bytes 0-" + QByteArray::number(fileSize - 1) + "/"
                                     + QByteArray::number(fileSize) + "\"\n";
            for (int i = 0; i < files.size(); ++i) {
                QFile reply(dir.filePath(QString::number(i)));
                if (!reply.open(QIODevice::ReadOnly))
                    qFatal("no reply %d", i);
                const QString id = QJsonDocument::fromJson(reply.readAll()).object().value("uploadId").toString();
                if (id.isEmpty())
                    qFatal("no upload session in reply %d", i);
                if (!chunks.isEmpty())
                    chunks += "next\n";
                // Without "Expect: 100-continue" (curl asks for it above 1 KiB),
                // as the client sends its chunks.
                chunks += common + range + "header = \"Content-Type: application/octet-stream\"\n"
                          + "header = \"Expect:\"\nurl = " + quoted(apiUrl + "/upload/resumable?uploadid=" + id)
                          + "\nupload-file = " + quoted(files[i]) + "\noutput = \"/dev/null\"\n";
            }
            writeText(dir.filePath("chunks.conf"), chunks);
            elapsed += runCurl(dir.filePath("chunks.conf"), parallel);
            cpu += childrenCpuSeconds() - cpuBefore;
            seconds += elapsed;
            state.SetIterationTime(elapsed);
        }
        report(state, seconds, cpu);
    }

    // The same two requests per file to nginx (bench/nginx_floor.h), `parallel`
    // at a time: the metadata PUT as a file (the session's open), then the
    // file PUT (its one chunk), each stored as a file of its own. The floor
    // of the server side: the best server for the same requests.
    void measureNginx(benchmark::State& state, int parallel, const NginxFloor& nginx) const {
        if (!nginx.available()) {
            state.SkipWithError(qPrintable(nginx.note()));
            return;
        }
        const QByteArray common = "cacert = " + quoted(QString::fromStdString(emu.caCertificatePath().string()))
                                  + "\nfail\nheader = \"Expect:\"\noutput = \"/dev/null\"\n";
        double seconds = 0;
        double cpu = 0;
        for (auto _ : state) {
            QTemporaryDir dir;
            QByteArray sessions;
            QByteArray chunks;
            for (int d = 0; d < folders; ++d) {
                for (int f = 0; f < filesPerFolder; ++f) {
                    const QString name = QStringLiteral("Document %1.txt").arg(f);
                    const QString target = nginx.baseUrl() + QStringLiteral("/up/%1-%2").arg(d).arg(f);
                    const QByteArray metadata = QJsonDocument(QJsonObject{{"filename", name},
                                                                          {"parentId", QString::number(d)},
                                                                          {"fileSize", fileSize},
                                                                          {"modified", "2024-01-01T00:00:00.000Z"},
                                                                          {"conflictHandling", 1}})
                                                    .toJson(QJsonDocument::Compact);
                    if (!sessions.isEmpty()) {
                        sessions += "next\n";
                        chunks += "next\n";
                    }
                    sessions += common + "request = \"PUT\"\nurl = " + quoted(target + ".json")
                                + "\ndata-binary = " + quoted(QString::fromUtf8(metadata)) + "\n";
                    chunks += common + "url = " + quoted(target)
                              + "\nupload-file = " + quoted(root + QStringLiteral("/Folder %1/").arg(d) + name) + "\n";
                }
            }
            writeText(dir.filePath("sessions.conf"), sessions);
            writeText(dir.filePath("chunks.conf"), chunks);
            const double cpuBefore = childrenCpuSeconds();
            const double elapsed =
                runCurl(dir.filePath("sessions.conf"), parallel) + runCurl(dir.filePath("chunks.conf"), parallel);
            cpu += childrenCpuSeconds() - cpuBefore;
            seconds += elapsed;
            state.SetIterationTime(elapsed);
        }
        report(state, seconds, cpu);
    }

    // files_per_s and curl's CPU per file over the benchmark's iterations,
    // from their summed wall and CPU time.
    void report(benchmark::State& state, double seconds, double cpu) const {
        const double sent = double(folders) * double(filesPerFolder) * double(state.iterations());
        state.counters["files_per_s"] = sent / seconds;
        state.counters["curl_cpu_ms_per_file"] = cpu * 1000.0 / sent;
    }

    // The CPU time of the waited-for children (the curl runs).
    static double childrenCpuSeconds() {
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
               + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    // One curl run over `config`; returns its wall time.
    static double runCurl(const QString& config, int parallel) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start("/usr/bin/curl",
                      {"-s", "-S", "--parallel", "--parallel-max", QString::number(parallel), "-K", config});
        process.waitForFinished(-1);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            qFatal("curl failed: %s", process.readAllStandardError().left(2000).constData());
        return seconds;
    }

    // A curl config value in double quotes.
    static QByteArray quoted(const QString& text) {
        QByteArray bytes = text.toUtf8();
        bytes.replace("\\", "\\\\").replace("\"", "\\\"");
        return "\"" + bytes + "\"";
    }

    static void writeText(const QString& path, const QByteArray& text) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
    }
};

}  // namespace quillborn::bench
