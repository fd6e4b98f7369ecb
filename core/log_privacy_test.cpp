/*
 * Pins down what the logging facade writes and who receives it. A table of formats checks
 * rendering alone; the other tests send lines through a Logger and read them back from QtOutput,
 * which stands in for Qt's message handler, and from LogCapture. Qt's handler is one per process
 * and QtOutput keeps its messages in statics, so its instances share one list and must end in
 * reverse order of their creation.
 */
#include "core/log.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLoggingCategory>
#include <QUrl>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace quillborn {
namespace {

using log::Level;
using log::Logger;
using log::pub;

const QString kSubsystem = "se.quillborn.QuillbornBackup";

// Everything Qt's message handler receives while alive.
class QtOutput {
public:
    // Clears what an earlier instance left in the shared list before the new handler can add to
    // it.
    QtOutput() {
        std::lock_guard lock(mutex());
        messages().clear();
        previous_ = qInstallMessageHandler(&QtOutput::handle);
    }
    ~QtOutput() { qInstallMessageHandler(previous_); }

    // Returns a copy taken under the lock, so a caller can walk it while other threads still log.
    QStringList all() const {
        std::lock_guard lock(mutex());
        return messages();
    }

private:
    // Qt takes a plain function pointer, which can't carry an object; that is why the mutex and
    // the list are static. The category goes in front, giving "subsystem.category: text".
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
        std::lock_guard lock(mutex());
        messages() << QString::fromUtf8(context.category) + ": " + text;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static QStringList& messages() {
        static QStringList list;
        return list;
    }
    QtMessageHandler previous_;
};

// One row of the table. The name also becomes the end of the test's name, so it must be unique and
// hold only letters, digits or underscores.
struct RenderCase {
    const char* name;
    QString format;
    std::vector<log::Value> args;
    QString expected;
};

// GoogleTest finds this by argument lookup and shows the name in failures instead of the raw bytes
// of the struct.
void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

QString renderCase(const RenderCase& c) {
    // initializer_list of the case's values, as a caller would write them.
    switch (c.args.size()) {
    case 0:
        return log::render(c.format, {});
    case 1:
        return log::render(c.format, {c.args[0]});
    case 2:
        return log::render(c.format, {c.args[0], c.args[1]});
    // An initializer_list can't be built from a vector of run-time size, so each count is spelled
    // out. This branch reads exactly three values: a row with a fourth would lose it, so add a
    // case first.
    default:
        return log::render(c.format, {c.args[0], c.args[1], c.args[2]});
    }
}

class LogRendering : public ::testing::TestWithParam<RenderCase> {};

TEST_P(LogRendering, WritesTheExactLine) {
    EXPECT_EQ(renderCase(GetParam()), GetParam().expected);
}

// The rows cover the edges of filling placeholders. In "valueWithPlaceholder" the first value is
// itself "%2" and stays so although a second value exists, which proves the single pass. A
// placeholder without a value stays as text, and the percent sign in "100% done" is no placeholder
// because no digit follows it. The two long numbers are the largest signed and unsigned 64-bit
// values, which would come out wrong if they passed through a double or the wrong signedness.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogRendering,
    ::testing::Values(
        RenderCase{"noArgs", "Service started", {}, "Service started"},
        RenderCase{"publicInt", "Uploaded %1 files", {pub(3)}, "Uploaded 3 files"},
        RenderCase{"plainIsPrivate", "Opened %1", {QString("/home/anna/secret.txt")}, "Opened <private>"},
        RenderCase{"explicitPrivate", "Opened %1", {log::priv(QString("x"))}, "Opened <private>"},
        RenderCase{"mixed", "%2 of %1 for %3", {pub(7), pub(2), QString("anna")}, "2 of 7 for <private>"},
        RenderCase{"valueWithPlaceholder", "%1 then %2", {pub(QString("%2")), pub(QString("b"))}, "%2 then b"},
        RenderCase{"missingArg", "%1 and %2", {pub(1)}, "1 and %2"},
        RenderCase{"percentText", "100% done: %1", {pub(true)}, "100% done: true"},
        RenderCase{"int64", "Size %1", {pub(qint64(9223372036854775807))}, "Size 9223372036854775807"},
        RenderCase{"unsigned", "Size %1", {pub(18446744073709551615ull)}, "Size 18446744073709551615"},
        RenderCase{"double", "Took %1 s", {pub(0.25)}, "Took 0.25 s"},
        RenderCase{"url", "GET %1", {pub(QUrl("https://api.example.se/v1"))}, "GET https://api.example.se/v1"},
        RenderCase{"dateTime",
                   "At %1",
                   {pub(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC))},
                   "At 2026-01-02T03:04:05.000Z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogPrivacy, PrivateValueReachesNeitherCaptureNorQtOutput) {
    const QString secret = "hunter2-refresh-token";
    QtOutput qt;
    LogCapture capture;
    const Logger logger(kSubsystem, "Auth");
    // The address is marked public and must appear, while the plain secret must not; the next line
    // hides the same secret through priv.
    logger.error("Refresh failed for %1 with %2", {pub(QString("anna@example.se")), secret});
    logger.notice("Token %1", {log::priv(secret)});

    EXPECT_EQ(capture.texts(), (QStringList{"Refresh failed for anna@example.se with <private>", "Token <private>"}));
    EXPECT_FALSE(capture.contains(secret));
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(qt.all().isEmpty());
    for (const QString& message : qt.all()) {
        EXPECT_FALSE(message.contains(secret)) << message.toStdString();
    }
    EXPECT_TRUE(qt.all().contains("se.quillborn.QuillbornBackup.Auth: Token <private>"));
}

TEST(LogPrivacy, CaptureRecordsSubsystemCategoryAndLevel) {
    LogCapture capture;
    const Logger logger("se.quillborn.QuillbornBackup.daemon", "XPC");
    logger.debug("d");
    logger.info("i");
    logger.notice("n");
    logger.error("e");
    const auto lines = capture.lines();
    // Has to stop the test on a mismatch, since the loop indexes the four expected levels by line
    // number.
    ASSERT_EQ(lines.size(), 4u);
    const Level expected[] = {Level::Debug, Level::Info, Level::Default, Level::Error};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].subsystem, "se.quillborn.QuillbornBackup.daemon");
        EXPECT_EQ(lines[i].category, "XPC");
        EXPECT_EQ(lines[i].level, expected[i]);
    }
    EXPECT_EQ(logger.loggingCategory().categoryName(), QByteArray("se.quillborn.QuillbornBackup.daemon.XPC"));
}

TEST(LogPrivacy, DebugLinesReachTheCaptureWhileFilteredFromQt) {
    const Logger logger(kSubsystem, "Quiet");
    // The test means something only while Qt's filter drops debug lines for this category, so it
    // stops here if the logging rules enable them.
    ASSERT_FALSE(logger.loggingCategory().isDebugEnabled());
    QtOutput qt;
    LogCapture capture;
    logger.debug("Scanned %1 folders", {pub(12)});
    EXPECT_TRUE(capture.containsLine("Scanned 12 folders"));
    EXPECT_TRUE(qt.all().isEmpty());
}

TEST(LogPrivacy, CaptureEndsWithItsLifetime) {
    const Logger logger(kSubsystem, "Scope");
    LogCapture outer;
    // Held by pointer so that it can end in mid-test while the outer capture goes on; the outer
    // one must still get both lines.
    auto inner = std::make_unique<LogCapture>();
    logger.info("inside");
    inner.reset();
    logger.info("after");
    EXPECT_EQ(outer.texts(), (QStringList{"inside", "after"}));
}

TEST(LogPrivacy, LinesFromWorkerThreadsAreAllKept) {
    LogCapture capture;
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread makes its own Logger with its own category, so loggers are created
            // concurrently as well as used.
            const Logger logger(kSubsystem, QString("Worker%1").arg(t));
            for (int i = 0; i < kLines; ++i) {
                logger.debug("line %1", {pub(i)});
            }
        });
    }
    // The joins come before the count, so all 4 * 200 = 800 lines have been written by then.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(capture.lines().size(), std::size_t(kThreads * kLines));
}

}  // namespace
}  // namespace quillborn
