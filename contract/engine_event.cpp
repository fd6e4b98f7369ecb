/*
 * Compiles the event message's members once for the program and supplies EngineEvent's decoding.
 */
#include "contract/engine_event.h"

namespace quillborn {

template class Message<QUILLBORN_ENGINE_EVENT_CASES>;

// The last enumerator is 9 and there are 10 cases, so both lists are equally long.
static_assert(static_cast<std::size_t>(EngineEvent::Kind::selectionsNeedReauthorization) + 1 == EngineEvent::caseCount);
static_assert(std::is_same_v<
              std::variant_alternative_t<static_cast<std::size_t>(EngineEvent::Kind::logLine), EngineEvent::Payload>,
              event::LogLine>);

EngineEvent::EngineEvent(Payload payload) : EngineEventMessage(std::move(payload)) {}

EngineEvent EngineEvent::decodeJson(const QByteArray& bytes) {
    return EngineEvent(decodePayload(bytes));
}

}  // namespace quillborn
