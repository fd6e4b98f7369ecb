#pragma once

// The manifest's JSON form: the byte-exact writer and the strict reader.

#include "persistence/photos_manifest.h"

#include <QByteArray>
#include <optional>

namespace quillborn::photos_manifest_json {

// Throw json::EncodeError.
QByteArray writeFile(const PhotosManifest& manifest);
QByteArray writePayload(const PhotosManifest& manifest);

struct Decoded {
    PhotosManifest manifest;
    // Assets in the document; only the first `keptAssets` passed to read()
    // are in manifest.assets.
    qint64 assetCount = 0;
};

// The document read by the reader rules, or nothing when it breaks one. Every
// asset is checked, but only the first `keptAssets` are kept, so that a
// document over the asset cap costs no memory for the rest.
std::optional<Decoded> read(const QByteArray& bytes, qint64 keptAssets);

}  // namespace quillborn::photos_manifest_json
