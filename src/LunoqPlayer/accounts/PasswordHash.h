// The one-way form of stored account passwords: PBKDF2 with HMAC-SHA-256
// (RFC 8018) over the UTF-8 bytes of the password, with a fresh random salt
// for every write. The stored text is
//   "pbkdf2-sha256$<iterations>$<salt in Base64>$<derived key in Base64>"
// and "$" never occurs in Base64, which tells it apart from a password kept
// in clear by earlier stores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lunoq::accounts {

inline constexpr std::string_view kHashScheme = "pbkdf2-sha256";
inline constexpr char kHashSeparator = '$';
// 128-bit salt and a 256-bit key (NIST SP 800-132 asks for at least 128 bits of salt).
inline constexpr size_t kSaltBytes = 16;
inline constexpr size_t kKeyBytes = 32;
// Iterations for new hashes. NIST SP 800-132 sets 1000 as the floor; this
// follows the current guidance for PBKDF2-HMAC-SHA-256.
inline constexpr uint32_t kDefaultIterations = 600000;
inline constexpr uint32_t kMinIterations = 1000;
// A stored count above this is refused, so a planted value cannot stall the login.
inline constexpr uint32_t kMaxIterations = 10000000;

// True when the stored text is in the one-way form (begins with the scheme and its separator).
bool IsHashedForm(std::string_view stored);
// The one-way form of the password with a new random salt; empty when the
// random source or the derivation fails.
std::string MakePasswordHash(std::string_view password, uint32_t iterations = kDefaultIterations);
// True when the password derives the stored key with the stored salt and
// count (constant-time comparison). False for a malformed text.
bool VerifyPasswordHash(std::string_view password, std::string_view stored);
// Texts are UTF-8.
// Constant-time equality of two texts (compared through their SHA-256 digests).
bool EqualSecret(std::string_view a, std::string_view b);

}  // namespace lunoq::accounts
