// The sidecar's name check reads the listing's reply in place: it must find
// the file exactly where a decoded listing would, and take a reply that is no
// file list for a failed fetch, never for a missing file.

#include "engine/listed_file_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillborn {
namespace {

// The comparison is exact, so the cases below vary the leading dot and the letter case of this
// name.
const QString kName = QStringLiteral(".quillborn-translations.C-1.json");
const QString kRoot = QStringLiteral("root-1");

// holds is the whole expected answer: true or false for a readable listing, empty for a reply that
// is no file list.
struct ListingCase {
    const char* what;
    const char* reply;
    std::optional<bool> holds;
};

const ListingCase kCases[] = {
    {"the file in the root",
     R"({"Dirs":[],"Files":[{"I":"f1","D":"root-1","S":3,"N":".quillborn-translations.C-1.json","A":0}]})", true},
    {"among others, after them",
     R"({"Dirs":[{"I":"d1","P":"root-1","N":"a","A":0}],"Files":[{"I":"f0","D":"d1","S":1,"N":"x","A":0},)"
     R"({"I":"f1","D":"root-1","S":3,"N":".quillborn-translations.C-1.json","A":0}]})",
     true},
    {"Files before Dirs", R"({"Files":[{"D":"root-1","N":".quillborn-translations.C-1.json"}],"Dirs":[]})", true},
    {"escaped name", R"({"Dirs":[],"Files":[{"D":"root-1","N":".quillborn-translations.C\u002d1.json"}]})", true},
    {"another folder", R"({"Dirs":[],"Files":[{"D":"d1","N":".quillborn-translations.C-1.json"}]})", false},
    {"an altered name", R"({"Dirs":[],"Files":[{"D":"root-1","N":"quillborn-translations.C-1.json"}]})", false},
    {"the name differs in case only", R"({"Dirs":[],"Files":[{"D":"root-1","N":".Quillborn-translations.C-1.json"}]})",
     false},
    {"a folder of that name", R"({"Dirs":[{"I":"x","P":"root-1","N":".quillborn-translations.C-1.json"}],"Files":[]})",
     false},
    {"a repeated key counts with its later value",
     R"({"Dirs":[],"Files":[{"D":"root-1","N":".quillborn-translations.C-1.json","N":"other"}]})", false},
    {"a repeated Files counts with its later value",
     R"({"Dirs":[],"Files":[{"D":"root-1","N":".quillborn-translations.C-1.json"}],"Files":[]})", false},
    {"empty reply", "", std::nullopt},
    {"truncated", R"({"Dirs":[],"Files":[{"D":"root-1","N":".quillborn-translations.C-1.json"})", std::nullopt},
    {"trailing content", R"({"Dirs":[],"Files":[]} x)", std::nullopt},
    {"no Files", R"({"Dirs":[]})", std::nullopt},
    {"no Dirs", R"({"Files":[{"D":"root-1","N":".quillborn-translations.C-1.json"}]})", std::nullopt},
    {"Files null", R"({"Dirs":[],"Files":null})", std::nullopt},
    {"a file that is no object", R"({"Dirs":[],"Files":[1]})", std::nullopt},
    {"a file without a parent", R"({"Dirs":[],"Files":[{"N":".quillborn-translations.C-1.json"}]})", std::nullopt},
    {"a name that is no text", R"({"Dirs":[],"Files":[{"D":"root-1","N":7}]})", std::nullopt},
    {"an array at the top", R"([])", std::nullopt},
};

TEST(ListedFileSearch, FindsTheFileOnlyWhereTheListingNamesIt) {
    for (const ListingCase& c : kCases) {
        // Names the case in a failure message, as all share one assertion.
        SCOPED_TRACE(c.what);
        // Compares optionals, so an empty result does not equal false: taking a broken reply for a
        // missing file fails here.
        EXPECT_EQ(listingHoldsFile(QByteArray(c.reply), kName, kRoot), c.holds);
    }
}

}  // namespace
}  // namespace quillborn
