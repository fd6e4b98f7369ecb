#pragma once

// nginx as the floor of the transfer benchmarks: a private nginx on a free
// loopback port, speaking TLS with the emulator's test certificate, that
// accepts PUTs under /up/ (stored as files, as a server keeps them) and
// serves the files of one folder under /files/. It runs in the foreground as
// a child of the benchmark and stops with it. Without nginx installed the
// floor is absent and available() says why.

#include <sys/prctl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <filesystem>

namespace quillborn::bench {

class NginxFloor {
public:
    static constexpr const char* kProgram = "/usr/sbin/nginx";

    NginxFloor(const std::filesystem::path& serverCert, const std::filesystem::path& serverKey) {
        if (!QFile::exists(kProgram)) {
            note_ = "nginx is not installed (Debian's nginx-light): the nginx floor is skipped";
            return;
        }
        port_ = freeLoopbackPort();
        const QString root = dir_.path();
        for (const char* sub : {"www/files", "www/up", "body"})
            QDir(root).mkpath(sub);
        QFile conf(root + "/nginx.conf");
        conf.open(QIODevice::WriteOnly);
        conf.write(config(root, QString::fromStdString(serverCert.string()), QString::fromStdString(serverKey.string()))
                       .toUtf8());
        conf.close();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A benchmark that aborts (qFatal) runs no destructor; nginx goes with it all the same.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(kProgram, {"-p", root, "-c", root + "/nginx.conf", "-e", root + "/error.log"});
        if (!process_.waitForStarted() || !waitUntilListening()) {
            note_ = "nginx did not start: " + errorLog();
            process_.kill();
            process_.waitForFinished();
        }
    }

    ~NginxFloor() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    bool available() const { return note_.isEmpty(); }
    QString note() const { return note_; }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }
    // CPU time nginx has used so far, in seconds (its one process).
    double cpuSeconds() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process_.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        // Fields after the command name: state is field 3, utime 14, stime 15.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return double(fields[11].toULongLong() + fields[12].toULongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    // Files placed here are served at baseUrl() + "/files/<name>".
    QString filesDir() const { return dir_.path() + "/www/files"; }

private:
    static quint16 freeLoopbackPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QString config(const QString& root, const QString& cert, const QString& key) const {
        // One worker, as one connection carries the whole transfer; bodies go
        // to a temporary file beside the upload folder and are renamed into it.
        return QStringLiteral(R"(daemon off;
master_process off;
worker_processes 1;
pid %1/nginx.pid;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path %1/body;
    proxy_temp_path %1/body;
    fastcgi_temp_path %1/body;
    uwsgi_temp_path %1/body;
    scgi_temp_path %1/body;
    keepalive_requests 100000;
    sendfile on;
    server {
        listen 127.0.0.1:%2 ssl;
        ssl_certificate %3;
        ssl_certificate_key %4;
        root %1/www;
        client_max_body_size 0;
        location /up/ { dav_methods PUT; }
        location /files/ { }
    }
}
)")
            .arg(root)
            .arg(port_)
            .arg(cert, key);
    }

    bool waitUntilListening() {
        for (int i = 0; i < 100 && process_.state() == QProcess::Running; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(100))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    QString errorLog() const {
        QFile log(dir_.path() + "/error.log");
        log.open(QIODevice::ReadOnly);
        return QString::fromUtf8(log.readAll()).trimmed();
    }

    QTemporaryDir dir_;
    quint16 port_ = 0;
    QProcess process_;
    QString note_;
};

}  // namespace quillborn::bench
