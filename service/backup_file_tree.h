#pragma once

// One backup's file tree as the application is shown it, built from the
// compact listing: which entries are visible, and the reply to the
// application written straight from the listing's bytes. A tree of a million
// entries would cost several QStrings and a JSON object per entry the other
// way round (gigabytes, a minute and more); these build it in one pass over
// the listing, off the main thread.
//
// Visible: every folder and file except the Photos folder at the top of the
// backup with everything below it, and the Photos manifest and translations
// sidecar files at the top. The same names deeper down are user items.

#include "api/file_listing.h"
#include "contract/response_records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstdint>
#include <vector>

namespace quillborn::file_tree {

// Ends a walk round a looping parent chain.
inline constexpr int kMaxAncestorSteps = 512;

// Positions in the listing's folders and files, each in listing order.
struct VisibleEntries {
    std::vector<std::uint32_t> dirs;
    std::vector<std::uint32_t> files;
};

VisibleEntries visibleEntries(const FileListing& listing, QByteArrayView rootId);

// The application's flat list: the visible folders, then the visible files.
QList<ServerFileItemDTO> items(const FileListing& listing, const VisibleEntries& visible);

// The same list as the JSON of a backupFileTree response, byte for byte what
// encoding EngineResponse(response::BackupFileTree{items(...)}) gives.
QByteArray encodedResponse(const FileListing& listing, const VisibleEntries& visible);

}  // namespace quillborn::file_tree
