/*
 * Compiles the response message's members once and turns decoded payloads into EngineResponse
 * values.
 */
#include "contract/engine_response.h"

namespace quillborn {

template class Message<QUILLBORN_ENGINE_RESPONSE_CASES>;

static_assert(static_cast<std::size_t>(EngineResponse::Kind::photosRestorePreview) + 1 == EngineResponse::caseCount);
// Samples the order too: both lists must have webUrls at index 13, so an insertion before it in
// only one fails to compile.
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(EngineResponse::Kind::webUrls),
                                                        EngineResponse::Payload>,
                             response::WebUrls>);

EngineResponse::EngineResponse(Payload payload) : EngineResponseMessage(std::move(payload)) {}

EngineResponse EngineResponse::decodeJson(const QByteArray& bytes) {
    return EngineResponse(decodePayload(bytes));
}

}  // namespace quillborn
