#pragma once

// An APIClient talking to a running emulator over real loopback HTTP(S), with
// a fake clock that is advanced whenever the client waits, so back-off waits
// are observed without taking real time. The HTTP sessions' exchange limits
// run on a second fake clock that only tests of those limits move. Needs the emulator module (name it
// in TEST_DEPENDS and link quillborn_emulator_testing).

#include "api/api_client.h"
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "emulator/testing/emulator_fixture.h"

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillborn {

class ApiTestBed {
public:
    explicit ApiTestBed(bool tls = false, HttpSessionOptions options = APIClient::defaultSessionOptions()) : emu(tls) {
        session = QuillbornSession{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                                   QString::fromStdString(emu.accessToken()), std::nullopt};
        if (tls) {
            options.extraCaCertificatesFile = QString::fromStdString(emu.caCertificatePath().string());
        }
        transport = AuthorizedTransport::create([this] { return session; });
        client = APIClient::create(transport, std::make_shared<HttpSession>(options, sessionClock), clock);
    }

    // Drives `task` to its end. Whenever the client sleeps, records the wait
    // and moves the fake clock to its end (or calls onSleep instead, when set).
    template <class T>
    T run(QCoro::Task<T> task) {
        QTimer ticker;
        ticker.setInterval(std::chrono::milliseconds(1));
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            if (clock.sleeperCount() == 0) {
                return;
            }
            waits.push_back(*clock.nextDeadline() - clock.monotonic());
            if (onSleep) {
                onSleep();
            } else {
                clock.advanceToNextSleeper();
            }
        });
        ticker.start();
        return runAsync(std::move(task));
    }

    std::vector<emulator::ReceivedRequest> requests(const std::string& method, const std::string& path) const {
        return emu.requests(method, path);
    }

    emulator::EmulatorFixture emu;
    FakeClock clock;
    FakeClock sessionClock;
    std::optional<QuillbornSession> session;
    std::shared_ptr<AuthorizedTransport> transport;
    std::shared_ptr<APIClient> client;
    std::vector<std::chrono::nanoseconds> waits;
    std::function<void()> onSleep;
};

}  // namespace quillborn
