/*
 * The lambda views the text's bytes in place without a terminator, so "abc" is digested as three
 * bytes, and the result must match the known digits exactly.
 */
#include "testing/sha256.h"

#include <gtest/gtest.h>

#include <string_view>

namespace fmdeck {
namespace {

TEST(Sha256, GivesTheDigestsThatSha256sumPrints) {
    const auto digest = [](std::string_view text) {
        return sha256_hex({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    };
    EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace fmdeck
