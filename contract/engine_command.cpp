#include "contract/engine_command.h"

namespace quillborn {

template class Message<QUILLBORN_ENGINE_COMMAND_CASES>;

namespace {
// The payload variant and the case enumeration must list the cases alike.
static_assert(static_cast<std::size_t>(EngineCommand::Kind::prepareForUpdate) + 1 == EngineCommand::caseCount);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(EngineCommand::Kind::setSchedule),
                                                        EngineCommand::Payload>,
                             command::SetSchedule>);
}  // namespace

EngineCommand::EngineCommand(Payload payload) : EngineCommandMessage(std::move(payload)) {}

EngineCommand EngineCommand::decodeJson(const QByteArray& bytes) {
    return EngineCommand(decodePayload(bytes));
}

}  // namespace quillborn
