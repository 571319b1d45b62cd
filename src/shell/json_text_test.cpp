/*
 * Runs jsonString over a table of inputs, from plain text to broken UTF-8, and checks both the
 * exact JSON and that the output is pure ASCII.
 */
#include "shell/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace fmdeck {
namespace {

TEST(JsonText, EveryByteComesBackInPlainAscii) {
    const struct {
        // A std::string, since the case with an embedded null needs its length of 8 kept; a plain
        // C string would end at "nul".
        std::string bytes;
        const char* json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c/", "\"a\\\"b\\\\c/\""},
        {"\x1B[2J\n\x7F", "\"\\u001B[2J\\u000A\\u007F\""},
        {std::string("nul\0here", 8), "\"nul\\u0000here\""},
        {"caf\xC3\xA9 \xE2\x99\xAB", "\"caf\\u00E9 \\u266B\""},
        {"\xF0\x9F\x8E\xB5", "\"\\uD83C\\uDFB5\""},          // past U+FFFF
        {"latin1 \xE9t\xE9", "\"latin1 \\uDCE9t\\uDCE9\""},  // no UTF-8
        {"\xC2\x9B"
         "c1",
         "\"\\u009Bc1\""},                              // a C1 control, escaped
        {"\x9B\xC3", "\"\\uDC9B\\uDCC3\""},             // a stray and a cut byte
        {"\xED\xA0\x80", "\"\\uDCED\\uDCA0\\uDC80\""},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        const std::string json = jsonString(c.bytes);
        EXPECT_EQ(json, c.json);
        for (const char byte : json) {
            // Without the cast, a byte past ASCII would be negative where char is signed, and
            // would pass.
            EXPECT_LT(static_cast<unsigned char>(byte), 0x80) << c.json;
        }
    }
}

}  // namespace
}  // namespace fmdeck
