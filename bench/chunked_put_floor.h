#pragma once

// curl sending one file as the client sends it: PUTs of 8 MiB chunks, one
// after another on one kept-alive connection, without "Expect: 100-continue"
// (curl asks for it above 1 KiB; the client never waits for "100 Continue").
// To nginx (each chunk stored as a file: the floor) or to an upload session
// of the emulator (bearer and Content-Range per chunk). curl sends whole
// files, so the chunks are copied into files of their own first.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace quillborn::bench {

class ChunkedPutFloor {
public:
    // The client's upload chunk.
    static constexpr qint64 kChunkSize = 8LL * 1024 * 1024;

    explicit ChunkedPutFloor(const QString& file) {
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(file));
        size_ = source.size();
        for (qint64 index = 0; index * kChunkSize < size_; ++index) {
            QFile piece(chunkPath(index));
            if (!piece.open(QIODevice::WriteOnly | QIODevice::Truncate) || piece.write(source.read(kChunkSize)) < 0)
                qFatal("cannot write %s", qPrintable(piece.fileName()));
        }
    }

    qint64 size() const { return size_; }
    qint64 chunks() const { return (size_ + kChunkSize - 1) / kChunkSize; }
    QString chunkPath(qint64 index) const { return dir_.filePath(QStringLiteral("chunk-%1").arg(index)); }

    // One curl run PUTting every chunk in turn; "{i}" in `url` becomes the
    // chunk's index, `headersFor` gives each chunk's own headers.
    void put(const QString& caFile, const QString& url, const std::function<QStringList(qint64)>& headersFor) const {
        QString config;
        for (qint64 i = 0; i < chunks(); ++i) {
            if (i > 0)
                config += "next\n";
            config += QStringLiteral(
                          "cacert = \"%1\"\noutput = \"/dev/null\"\nfail\nheader = \"Expect:\"\n"
                          "upload-file = \"%2\"\nurl = \"%3\"\n")
                          .arg(caFile, chunkPath(i), QString(url).replace("{i}", QString::number(i)));
            for (const QString& header : headersFor(i))
                config += QStringLiteral("header = \"%1\"\n").arg(header);
        }
        const QString configPath = dir_.filePath("put.conf");
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0)
            qFatal("cannot write %s", qPrintable(configPath));
        file.close();
        QProcess curl;
        curl.start("/usr/bin/curl", {"-s", "-S", "-K", configPath});
        curl.waitForFinished(-1);
        if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
            qFatal("curl failed: %s", curl.readAllStandardError().constData());
    }

    // What the client sends with chunk `index` to an upload session.
    QStringList sessionHeaders(const QString& accessToken, qint64 index) const {
        const qint64 first = index * kChunkSize;
        const qint64 last = std::min(first + kChunkSize, size_) - 1;
        return {"Authorization: Bearer " + accessToken, "Content-Type: application/octet-stream",
                QStringLiteral("Content-Range: bytes %1-%2/%3").arg(first).arg(last).arg(size_)};
    }

private:
    QTemporaryDir dir_;
    qint64 size_ = 0;
};

}  // namespace quillborn::bench
