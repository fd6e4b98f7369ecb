#pragma once

// Small helpers for the emulator's wire formats: identifiers, digests, the
// date texts of listings and HTTP headers, percent-encoding and base64url.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillborn::emulator::wire {

inline constexpr const char* kNilUuid = "00000000-0000-0000-0000-000000000000";

std::string randomHex(std::size_t bytes);
// Random too, for names that must not collide but guard nothing (content
// file names, ETags): from a fast generator per thread, seeded by the secure
// source, which costs a system call or two per draw.
std::string uniqueHex(std::size_t bytes);
std::string newUuid();  // upper-case canonical form
std::string sha256Hex(std::string_view data);
std::string base64Url(std::string_view bytes);  // no padding
std::string s256Challenge(std::string_view verifier);

std::int64_t nowMs();

// ISO-8601 date-time in UTC with seven fraction digits, e.g. "2024-01-01T00:00:00.0000000Z".
std::string formatListingDate(std::int64_t ms);
void appendListingDate(std::string& out, std::int64_t ms);  // the same, appended without allocating
// Accepts "YYYY-MM-DDTHH:MM:SS", an optional fraction of any length and a
// zone ("Z" or +HH:MM / -HH:MM). Nothing else.
std::optional<std::int64_t> parseIsoDate(std::string_view text);
// RFC 7231 IMF-fixdate, e.g. "Mon, 01 Jan 2024 00:00:00 GMT".
std::string formatHttpDate(std::int64_t ms);

std::string percentEncode(std::string_view text, std::string_view keep);
std::string percentDecode(std::string_view text);  // invalid escapes stay as they are

// Content-Disposition value carrying a file name (plain and RFC 5987 forms).
std::string contentDisposition(const std::string& filename);

// Parses a decimal signed 64-bit integer made of an optional sign and digits only.
std::optional<std::int64_t> parseInt64(std::string_view text);

}  // namespace quillborn::emulator::wire
