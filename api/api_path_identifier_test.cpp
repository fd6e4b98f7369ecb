// Server identifiers put into request paths: always exactly one segment.

#include "api/backup_clients_api.h"
#include "api/files_api.h"
#include "api/path_segment.h"
#include "api/testing/api_test_bed.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace api_path_identifier_test {

const CancellationToken kNotCancelled = CancellationToken::none();

struct SegmentCase {
    const char* id;
    const char* encoded;
};

void PrintTo(const SegmentCase& c, std::ostream* os) {
    *os << c.id;
}

class PathSegment : public ::testing::TestWithParam<SegmentCase> {};

// The dot cases mark the border: "a.b" stays as it is, and "../x" is accepted because its encoded
// slash makes it one ordinary segment. "100%" shows that the percent sign is encoded too, so the
// server decodes back to the same identifier.
TEST_P(PathSegment, EncodesEverythingThatCouldEndOrSplitTheSegment) {
    EXPECT_EQ(pathSegment(QString::fromUtf8(GetParam().id)), QString::fromUtf8(GetParam().encoded));
}

INSTANTIATE_TEST_SUITE_P(Cases, PathSegment,
                         ::testing::Values(SegmentCase{"3f2c-AB12-z9", "3f2c-AB12-z9"}, SegmentCase{"a/b", "a%2Fb"},
                                           SegmentCase{"a?b#c", "a%3Fb%23c"}, SegmentCase{"100%", "100%25"},
                                           SegmentCase{"a b", "a%20b"}, SegmentCase{"../x", "..%2Fx"},
                                           SegmentCase{"å", "%C3%A5"}, SegmentCase{"a.b", "a.b"}));

// Encoding cannot help here: an empty identifier leaves no segment, and "." and ".." have a
// meaning of their own in a path.
TEST(PathSegment, RefusesIdentifiersThatCannotBeOneSegment) {
    for (const char* id : {"", ".", ".."}) {
        EXPECT_THROW(pathSegment(QString::fromUtf8(id)), APIError) << id;
    }
}

// Unencoded, the first identifier would climb from /backup/clients/ to /backup/files and turn
// "y=1" into a query. The exceptions alone do not show what was sent, so the paths recorded by the
// test server are compared.
TEST(PathIdentifiers, ReachTheServerAsOneEncodedSegment) {
    ApiTestBed bed;
    auto client = bed.client;

    // The client is passed as an argument, not captured: a coroutine copies its parameters into
    // its frame, while captures live in the lambda object and go away with it.
    EXPECT_THROW(bed.run([](std::shared_ptr<APIClient> c) -> QCoro::Task<BackupClient> {
        co_return co_await BackupClientsAPI(c).get(QStringLiteral("x/../../files?y=1"), kNotCancelled);
    }(client)),
                 APIError);
    EXPECT_THROW(bed.run([](std::shared_ptr<APIClient> c) -> QCoro::Task<void> {
        co_await FilesAPI(c).deleteItem(QStringLiteral("a/b"), kNotCancelled);
    }(client)),
                 APIError);

    const auto gets = bed.requests("GET", "/api/v4.3/backup/clients/*");
    // Stops the test before gets[0] would read an empty list.
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].path, "/api/v4.3/backup/clients/x%2F..%2F..%2Ffiles%3Fy%3D1");
    EXPECT_EQ(gets[0].query, "");
    const auto deletes = bed.requests("DELETE", "/api/v4.3/files/*");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].path, "/api/v4.3/files/a%2Fb");
}

TEST(PathIdentifiers, EmptyOrDotIdentifiersAreRefusedBeforeSending) {
    ApiTestBed bed;
    auto client = bed.client;
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        try {
            bed.run([](std::shared_ptr<APIClient> c, QString i) -> QCoro::Task<void> {
                co_await FilesAPI(c).deleteItem(i, kNotCancelled);
            }(client, id));
            // Without this, a call that returns normally would pass the try block unnoticed.
            ADD_FAILURE() << "sent a request for " << qPrintable(id);
        } catch (const APIError& error) {
            EXPECT_EQ(error.kind(), APIError::Kind::encoding);
        }
    }
    // The error kind alone would not prove that the refusal came first; the empty request record
    // does.
    EXPECT_TRUE(bed.emu.requests().empty());
}

}  // namespace api_path_identifier_test
}  // namespace quillborn
