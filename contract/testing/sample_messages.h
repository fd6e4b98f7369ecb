#pragma once

// One sample value of every command, response and event case, each with its
// expected wire form, for tests that must cover every case (round trips,
// dispatchers, receivers).

#include "contract/engine_command.h"
#include "contract/engine_event.h"
#include "contract/engine_response.h"

#include <QByteArray>
#include <vector>

namespace quillborn {

template <class Message>
struct SampleMessage {
    Message message;
    QByteArray json;  // the expected wire form; key order carries no meaning
};

// In declaration order, each case exactly once.
std::vector<SampleMessage<EngineCommand>> sampleCommands();
std::vector<SampleMessage<EngineResponse>> sampleResponses();
std::vector<SampleMessage<EngineEvent>> sampleEvents();

}  // namespace quillborn
