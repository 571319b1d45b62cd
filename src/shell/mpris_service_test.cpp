#include "shell/mpris_service.h"

#include <gtest/gtest.h>

#include <string>

namespace fmdeck {
namespace {

// A file's URL keeps the unreserved characters and the slashes; every other
// byte, a name's bytes that are no UTF-8 among them, is escaped, so that
// the URL is ASCII whatever the name holds.
TEST(MprisService, AFileUrlEscapesEveryByteButTheUnreservedOnes) {
    const struct {
        std::string path;
        std::string url;
    } cases[] = {
        {"/songs/a-b_c.d~e.sop", "file:///songs/a-b_c.d~e.sop"},
        {"/my songs/100%.sop", "file:///my%20songs/100%25.sop"},
        {"/m\xc3\xbasica/#1?.sop", "file:///m%C3%BAsica/%231%3F.sop"},
        {std::string("/odd\xff\x01\x7f") + '\0' + ".sop", "file:///odd%FF%01%7F%00.sop"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileUrl(c.path), c.url) << c.url;
    }
}

}  // namespace
}  // namespace fmdeck
