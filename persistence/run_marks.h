#pragma once

// Marks that let an index pass and a run's end skip what did not change since
// the last run, kept in user_settings beside the rows they describe, so that
// a restart keeps them and a wipe of the client's state takes them along.
//
// - The translations sidecar is made from the client's path translations and
//   selections. Every write of those moves a generation on; the run's end
//   records the generation whose sidecar the server was found to hold (or
//   that gives no sidecar), and builds nothing while it still stands.
// - The stored listing moves a generation of its own on whenever a pass
//   stores a changed listing. The upload evidence records the listing
//   generation it was last checked against; a pass then checks only rows
//   not yet bound to a listed item and rows whose listed item changed.

#include "persistence/state_records.h"
#include "persistence/upload_evidence_record.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace quillborn {

// What the translations sidecar is built from, read in one snapshot.
struct SidecarSources {
    qint64 generation = 0;
    QList<PathTranslation> translations;
    // Read only when there are translations.
    QList<SelectionPath> selections;
};

// The sources' generation now, and the one last settled: its sidecar held by
// the server under `contentHash`, or none to send when that is empty.
struct SidecarSettlement {
    qint64 generation = 0;
    std::optional<qint64> settledGeneration;
    QString contentHash;

    bool stillSettled() const { return settledGeneration && *settledGeneration == generation; }
};

// What storing a listing changed: the listing generation before and after,
// and the server paths whose entries may differ (all of them when
// `everything`).
struct StoredListingChange {
    qint64 generationBefore = 0;
    qint64 generationAfter = 0;
    bool everything = false;
    QSet<QString> changedPaths;
};

// The upload evidence an index pass needs, well-formed rows only.
struct EvidenceForPass {
    // Rows to check against this pass's listing: every row when `whole`;
    // else the rows not yet bound to a listed item and those whose listed
    // item changed.
    QHash<QString, UploadEvidenceRecord> toCheck;
    // Bound rows at the asked paths whose listed item did not change since
    // they were last checked: they match it still.
    QHash<QString, UploadEvidenceRecord> settled;
    bool whole = true;
    // Rows read unbound: settling them clears the mark that they may exist.
    bool unboundRead = false;
    // The client's well-formed rows, those not read included.
    qint64 rowCount = 0;
};

}  // namespace quillborn
