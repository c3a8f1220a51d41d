/*
 * Feeds the pieces in order through one libcrypto digest context, then spells the digest out as
 * hex. The single-view overload wraps its argument in a one-element vector, so both share the same
 * failure checks.
 */
#include "traces/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "failure/failure.h"

namespace replay {
namespace {

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string Sha256Hex(const std::vector<std::string_view>& pieces) {
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (context == nullptr ||
      EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    RaiseFail("SHA-256 initialisation");
  }
  for (std::string_view piece : pieces) {
    if (EVP_DigestUpdate(context.get(), piece.data(), piece.size()) != 1) {
      RaiseFail("SHA-256 update");
    }
  }
  // Sized for the largest digest libcrypto offers; the final call sets length to the bytes really
  // written, 32 for SHA-256, so the result has 64 characters.
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    RaiseFail("SHA-256 finalisation");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(std::size_t{2} * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xba gives 'b', then 'a'.
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  return Sha256Hex(std::vector<std::string_view>{bytes});
}

}  // namespace replay
