// The SHA-256 of a document, as the reference figures of the traces give it:
// lowercase hexadecimal. Computed with OpenSSL's libcrypto; the library
// replay_sha256 that holds it exists only in a build that has libcrypto, and
// defines REPLAY_SHA256 for the code that links it. Nothing is kept between
// calls.
#ifndef REPLAY_TRACES_SHA256_H_
#define REPLAY_TRACES_SHA256_H_

#include <string>
#include <string_view>
#include <vector>

namespace replay {

// Lowercase hexadecimal SHA-256 of the bytes. Raises Fail when libcrypto
// fails.
std::string Sha256Hex(std::string_view bytes);
// The same of the pieces concatenated.
std::string Sha256Hex(const std::vector<std::string_view>& pieces);

}  // namespace replay

#endif  // REPLAY_TRACES_SHA256_H_
