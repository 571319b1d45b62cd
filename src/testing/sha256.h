// The SHA-256 digest of bytes, in lower-case hex as sha256sum prints it: the
// chip's tests compare a render with a checked-in digest of its reference.
// Computed by OpenSSL's libcrypto. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fmdeck {

std::string sha256_hex(std::span<const uint8_t> bytes);

}  // namespace fmdeck
