#include "contract/engine_command.h"
#include "contract/engine_event.h"
#include "contract/engine_response.h"
#include "contract/testing/sample_messages.h"
#include "core/json.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

// Every single-byte deletion or replacement of a valid message must either
// decode to a value that encodes again, or fail with a DecodeError; never
// crash, never throw anything else.
template <class Message>
void expectMangledBytesDecodeOrFailCleanly(const std::vector<SampleMessage<Message>>& samples) {
    static const char replacements[] = {'"', '{', '}', '[', ']', ':', ',', '0', 'n', '\\', '\xff'};
    int decoded = 0;
    int failed = 0;
    for (const SampleMessage<Message>& sample : samples) {
        const QByteArray original = sample.message.encodeJson();
        for (qsizetype i = 0; i < original.size(); ++i) {
            std::vector<QByteArray> variants{QByteArray(original).remove(i, 1)};
            for (const char r : replacements) {
                QByteArray changed = original;
                changed[i] = r;
                variants.push_back(changed);
            }
            for (const QByteArray& bytes : variants) {
                try {
                    const Message value = Message::decodeJson(bytes);
                    EXPECT_EQ(Message::decodeJson(value.encodeJson()), value) << bytes.constData();
                    ++decoded;
                } catch (const json::DecodeError&) {
                    ++failed;
                }
            }
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(decoded, 0);  // e.g. changed digits and texts still decode
}

TEST(MangledMessages, CommandsDecodeOrFailWithADecodeError) {
    expectMangledBytesDecodeOrFailCleanly(sampleCommands());
}

TEST(MangledMessages, ResponsesDecodeOrFailWithADecodeError) {
    expectMangledBytesDecodeOrFailCleanly(sampleResponses());
}

TEST(MangledMessages, EventsDecodeOrFailWithADecodeError) {
    expectMangledBytesDecodeOrFailCleanly(sampleEvents());
}

}  // namespace
}  // namespace quillborn
