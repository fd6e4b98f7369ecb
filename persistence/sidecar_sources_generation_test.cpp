// The generation of what the translations sidecar is made from: every write
// that can change the sidecar moves it on, writes that cannot leave it, a
// settled generation is kept across a reopen, and a wipe of the client's
// state takes the marks along.

#include "persistence/path_translator.h"
#include "persistence/testing/state_db_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillborn {
namespace sidecar_sources_generation_test {

// The client whose generation is watched; writes for "C2" must leave it as it was.
const QString kClient = QStringLiteral("C1");

// Lets the write lambdas below, which are not members of the fixture, run a coroutine to its end,
// so the write is done before the generation is read again.
template <class T>
T run(QCoro::Task<T> task) {
    return runAsync(std::move(task));
}

class SidecarSourcesGeneration : public testing::StateDBFixture {
protected:
    qint64 generation() { return await(db->sidecarSettlement(kClient)).generation; }
};

// The label also becomes the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct WriteCase {
    const char* label;
    std::function<void(StateDB&, PathTranslator&, QDateTime)> write;
    bool movesOn;
};

class SidecarSourcesWrites : public SidecarSourcesGeneration, public ::testing::WithParamInterface<WriteCase> {};

// The setup gives each write something to act on: a stored translation for "a?.txt", a live
// selection to pause, bookmark or delete, and "Old", marked for removal so that the collection has
// a row to collect.
TEST_P(SidecarSourcesWrites, MoveTheGenerationOnOnlyWhenTheSidecarCanChange) {
    PathTranslator translator(db, kClient);
    await(db->addSelection("/home/anna/Docs", kClient, std::nullopt, clock.now()));
    await(translator.translate("/home/anna/Docs/a?.txt"));
    await(db->addSelection("/home/anna/Old", kClient, std::nullopt, clock.now()));
    await(db->markSelectionForRemoval("/home/anna/Old", kClient, clock.now()));
    // Read after the setup, whose own writes may move the generation, so that the comparison
    // covers the write under test alone.
    const qint64 before = generation();

    GetParam().write(*db, translator, clock.now());

    // Compares for change only, not for a step of one, so a write may move the generation by any
    // amount.
    EXPECT_EQ(generation() != before, GetParam().movesOn);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, SidecarSourcesWrites,
    ::testing::Values(
        WriteCase{"newTranslation",
                  [](StateDB&, PathTranslator& p, QDateTime) { run(p.translate("/home/anna/Docs/b?.txt")); }, true},
        WriteCase{"translationsInOneBatch",
                  [](StateDB&, PathTranslator& p, QDateTime) {
                      // Two paths go through one call here, where the case above translates a
                      // single one.
                      run(p.translateAll({"/home/anna/Docs/c.txt", "/home/anna/Docs/d?.txt"}));
                  },
                  true},
        WriteCase{"storedTranslation",
                  [](StateDB&, PathTranslator& p, QDateTime) { run(p.translate("/home/anna/Docs/a?.txt")); }, false},
        WriteCase{"importedTranslations",
                  [](StateDB& db, PathTranslator&, QDateTime) {
                      run(db.importTranslations({PathTranslation{"/Docs/x", "/Docs/y", kClient}}));
                  },
                  true},
        WriteCase{"upsertedTranslation",
                  [](StateDB& db, PathTranslator&, QDateTime) {
                      // The setup has already translated this path, so this replaces a stored
                      // translation. Asking for it again, as storedTranslation does, changes
                      // nothing.
                      run(db.upsertPathTranslation(PathTranslation{"/home/anna/Docs/a?.txt", "/x", kClient}));
                  },
                  true},
        WriteCase{"newSelection",
                  [](StateDB& db, PathTranslator&, QDateTime now) {
                      run(db.addSelection("/home/anna/More", kClient, std::nullopt, now));
                  },
                  true},
        WriteCase{
            "deletedSelection",
            [](StateDB& db, PathTranslator&, QDateTime) { run(db.deleteSelectionRow("/home/anna/Docs", kClient)); },
            true},
        WriteCase{"collectedSelection",
                  [](StateDB& db, PathTranslator&, QDateTime) { run(db.garbageCollectRemovedSelections(kClient)); },
                  true},
        WriteCase{"pausedSelection",
                  [](StateDB& db, PathTranslator&, QDateTime now) {
                      // The Docs selection exists from the setup, so this acts on a real row and
                      // must still leave the generation alone.
                      run(db.pauseSelection("/home/anna/Docs", kClient, now));
                  },
                  false},
        WriteCase{"bookmark",
                  [](StateDB& db, PathTranslator&, QDateTime) {
                      run(db.updateSelectionBookmark("/home/anna/Docs", kClient, "bookmark"));
                  },
                  false},
        WriteCase{"anotherClientsTranslation",
                  [](StateDB& db, PathTranslator&, QDateTime) {
                      // Generations are kept per client: this write is for C2, while the test
                      // reads C1's.
                      run(db.upsertPathTranslation(PathTranslation{"/a", "/b", "C2"}));
                  },
                  false}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.label); });

TEST_F(SidecarSourcesGeneration, ASettledGenerationHoldsAcrossAReopenUntilAWipe) {
    PathTranslator translator(db, kClient);
    await(translator.translate("/home/anna/Docs/a?.txt"));
    const SidecarSources sources = await(db->sidecarSources(kClient));
    // Passes the generation that came with the sources, not one read afresh, so the hash is tied
    // to the state it was made from.
    await(db->settleSidecar(kClient, sources.generation, "abc"));

    reopen();
    SidecarSettlement settlement = await(db->sidecarSettlement(kClient));
    EXPECT_TRUE(settlement.stillSettled());
    EXPECT_EQ(settlement.contentHash, "abc");

    // With no active client given, the check that refuses to wipe the active client is skipped and
    // C1 can be wiped.
    await(db->deleteLocalBackupStateForClient(kClient, std::nullopt));
    settlement = await(db->sidecarSettlement(kClient));
    EXPECT_FALSE(settlement.settledGeneration.has_value());
}

}  // namespace sidecar_sources_generation_test
}  // namespace quillborn
