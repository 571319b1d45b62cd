/*
 * Digests the bytes in one call and spells each one high half first, so 0x0A gives "0a"; a failed
 * call gives an empty string, which no digest equals.
 */
#include "testing/sha256.h"

#include <openssl/evp.h>

#include <array>

namespace fmdeck {

std::string sha256_hex(std::span<const uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
        1) {
        return {};
    }
    constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace fmdeck
