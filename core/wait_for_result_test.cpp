#include "core/wait_for_result.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QTimer>
#include <stdexcept>

namespace quillborn {
namespace wait_for_result_test {

// Each task suspends once on the event loop first, as real work does, so the
// waiting really runs a loop before the end arrives.
QCoro::Task<int> answerAfterALoop(bool fail) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
    if (fail) {
        throw std::runtime_error("refused");
    }
    co_return 42;
}

QCoro::Task<void> nothingAfterALoop(bool fail) {
    co_await answerAfterALoop(fail);
}

// Plain QCoro::waitFor never returns from the failing cases.
TEST(WaitForResult, ReturnsTheValueOrThrowsWhatTheTaskThrew) {
    EXPECT_EQ(waitForResult(answerAfterALoop(false)), 42);
    EXPECT_NO_THROW(waitForResult(nothingAfterALoop(false)));
    EXPECT_THROW(waitForResult(answerAfterALoop(true)), std::runtime_error);
    EXPECT_THROW(waitForResult(nothingAfterALoop(true)), std::runtime_error);
}

}  // namespace wait_for_result_test
}  // namespace quillborn
