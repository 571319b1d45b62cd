/*
 * Checks the oplstream reader, writer and player directly, then the oplrender program as a
 * separate process. The program tests run the built binary through a shell, each in a folder of
 * its own, and judge it by its exit status, its captured output and the files it leaves. They need
 * oplrender built beforehand under FMDECK_BINARY_DIR and a system with POSIX wait statuses.
 */
#include "platform/formats/oplstream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

// The bytes "b0 3f" and "A0 Ff" must read as capitals would, and the two writes at sample 0 must
// stay in file order although their banks go 1, then 0.
TEST(OplStream, ReadsWritesCommentsBlankLinesAndEitherCase) {
    const std::string text =
        "oplstream 1\n"
        "# a comment\n"
        "\n"
        "0 1 05 01\n"
        "0 0 b0 3f\n"
        "120 0 A0 Ff\n"
        "# another\n"
        "end 49716";  // a last line without its line feed is taken
    OplStream stream;
    std::string error;
    ASSERT_TRUE(parse_oplstream(text, stream, error)) << error;
    // clang-format off
    const std::vector<OplStreamWrite> expected = {
        {  0, 1, 0x05, 0x01},
        {  0, 0, 0xB0, 0x3F},
        {120, 0, 0xA0, 0xFF}
    };
    // clang-format on
    EXPECT_EQ(stream.writes, expected);
    EXPECT_EQ(stream.frames, 49716u);
}

TEST(OplStream, MalformedTextsNameTheLineAndTheFault) {
    struct Case {
        const char* text;
        const char* error;
    };
    // clang-format off
    const Case cases[] = {
        {                                          "","line 1: expected the header \"oplstream 1\" (the file is empty)"                                                      },
        {                      "oplstream 2\nend 1\n",                                     "line 1: expected the header"},
        {                    "oplstream 1\r\nend 1\n",                                         "line 1: carriage return"},
        {                  "oplstream 1\n0 0 01 20\n",             "line 2: the stream stops without its \"end N\" line"},
        {              "oplstream 1\n0 0 01\nend 1\n",         "line 2: expected \"SAMPLE BANK REG VALUE\" or \"end N\""},
        {          "oplstream 1\n0  0 01 20\nend 1\n",                                                "line 2: expected"},
        {          "oplstream 1\n0 0 01 20 \nend 1\n",                                                "line 2: expected"},
        {          "oplstream 1\n-1 0 01 20\nend 1\n",                     "line 2: the sample must be a decimal number"},
        {  "oplstream 1\n4294967296 0 01 20\nend 1\n",                     "line 2: the sample must be a decimal number"},
        {           "oplstream 1\n0 2 01 20\nend 1\n",                                 "line 2: the bank must be 0 or 1"},
        {            "oplstream 1\n0 0 1 20\nend 1\n",             "line 2: the register must be two hexadecimal digits"},
        {           "oplstream 1\n0 0 0G 20\nend 1\n",             "line 2: the register must be two hexadecimal digits"},
        {          "oplstream 1\n0 0 01 200\nend 1\n",                "line 2: the value must be two hexadecimal digits"},
        {"oplstream 1\n5 0 01 20\n4 0 01 20\nend 9\n",
         "line 3: sample 4 comes before the previous write's 5"                                                         },
        {      "oplstream 1\n# c\n5 0 01 20\nend 5\n",
         "line 4: end 5 does not pass the sample of the write on line 3"                                                },
        {                      "oplstream 1\nend x\n",                  "line 2: the end count must be a decimal number"},
        {           "oplstream 1\nend 4\n0 0 01 20\n",                         "line 3: nothing may follow the end line"},
        {              "oplstream 1\nend 4\n# late\n",                         "line 3: nothing may follow the end line"},
    };
    // clang-format on
    for (const Case& c : cases) {
        OplStream stream;
        std::string error;
        EXPECT_FALSE(parse_oplstream(c.text, stream, error)) << c.text;
        // A search from the end limited to position 0 matches only at the start, so a case may
        // give just the opening of its message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u)
            << "for " << testing::PrintToString(std::string(c.text)) << " got: " << error;
    }
}

TEST(OplStream, WriterTextReadsBackAndStaysReadable) {
    const OplStream stream = {{{0, 1, 0x05, 0x01}, {7, 0, 0x0A, 0xB0}}, 10};
    const std::string text = format_oplstream(stream, "two lines\nof comment");
    // A comment of two lines gives two "# " lines, and 0x0A keeps its leading zero.
    EXPECT_EQ(text, "oplstream 1\n# two lines\n# of comment\n0 1 05 01\n7 0 0A B0\nend 10\n");
    OplStream read_back;
    std::string error;
    ASSERT_TRUE(parse_oplstream(text, read_back, error)) << error;
    EXPECT_EQ(read_back.writes, stream.writes);
    EXPECT_EQ(read_back.frames, stream.frames);

    // A sample that goes back is written as the last one; an end that does
    // not pass the last write is moved past it.
    std::ostringstream out;
    OplStreamWriter writer(out);
    writer.add(9, 0, 0x20, 0x01);
    writer.add(3, 1, 0x20, 0x02);
    // The last sample written is 9, not the 3 that was asked for, so the end becomes 9 + 1 = 10.
    writer.finish(5);
    EXPECT_EQ(out.str(), "oplstream 1\n9 0 20 01\n9 1 20 02\nend 10\n");
    ASSERT_TRUE(parse_oplstream(out.str(), read_back, error)) << error;
}

TEST(OplStream, PlayerAppliesEachWriteJustBeforeItsFrame) {
    // A lone carrier keyed at sample 5 with attack rate 15 first sounds on
    // output A at frame 6 and on B at frame 7.
    OplStream stream;
    std::string error;
    // The two B0 writes differ only in bit 0x20, the OPL's key-on bit: 0x11 sets the pitch with
    // the key up, 0x31 presses it. The rest is set at sample 0, so the write at 5 alone starts the
    // sound.
    ASSERT_TRUE(
        parse_oplstream("oplstream 1\n"
                        "0 1 05 01\n"
                        "0 0 23 01\n"
                        "0 0 63 F0\n"
                        "0 0 C0 30\n"
                        "0 0 A0 00\n"
                        "0 0 B0 11\n"
                        "5 0 B0 31\n"
                        "end 12\n",
                        stream, error))
        << error;
    const std::vector<int16_t> audio = render_oplstream(stream);
    ASSERT_EQ(audio.size(), 24u);
    for (int frame = 0; frame < 12; ++frame) {
        // Checks silence before the frame as well as sound from it on, so a write sent a frame
        // early or late would fail here.
        EXPECT_EQ(audio[static_cast<size_t>(2 * frame)] > 0, frame >= 6) << "A at frame " << frame;
        EXPECT_EQ(audio[static_cast<size_t>(2 * frame + 1)] > 0, frame >= 7)
            << "B at frame " << frame;
    }

    // Played in small pieces, the same frames.
    Opl3 chip;
    OplStreamPlayer player(stream, chip);
    std::vector<int16_t> pieces(24);
    // The first piece stops where the write at 5 is due, which then has to wait for the second
    // call. Offsets count samples, two a frame: 5 frames fill 10, and 7 fill 14. The last call
    // asks for 100 and gets the 5 that are left.
    EXPECT_EQ(player.play(5, pieces.data()), 5);
    EXPECT_EQ(player.play(2, pieces.data() + 10), 2);
    EXPECT_EQ(player.play(100, pieces.data() + 14), 5);
    EXPECT_EQ(player.frames_left(), 0u);
    EXPECT_EQ(pieces, audio);
}

// --- oplrender ---

class OplRender : public testing::Test {
protected:
    // A folder named for the running test keeps tests from writing over each other's files. It is
    // cleared before the test, not after, so the files of a failed run stay for a look.
    void SetUp() override {
        dir_ = fs::path(FMDECK_BINARY_DIR) / "oplrender_test" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Both outputs go to files that the next run overwrites, so read("stderr") gives the latest
    // run's messages only.
    int run(const std::string& arguments) {
        const std::string command = (fs::path(FMDECK_BINARY_DIR) / "src" / "oplrender").string() +
                                    " " + arguments + " >" + (dir_ / "stdout").string() + " 2>" +
                                    (dir_ / "stderr").string();
        const int status = std::system(command.c_str());
        // The wait status is not the exit code itself. An end by a signal gives -1, which no test
        // expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string read(const std::string& name) {
        std::ifstream file(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is complete before
        // run() starts the program.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(OplRender, WritesLittleEndianFramesAndExitsZero) {
    write("case.opl",
          "oplstream 1\n0 1 05 01\n0 0 23 01\n0 0 63 F0\n0 0 C0 30\n0 0 B0 31\nend 40\n");
    ASSERT_EQ(run(path("case.opl") + " " + path("out.s16")), 0) << read("stderr");
    const std::string audio = read("out.s16");
    // Forty frames of two samples at two bytes each: 160 bytes, with no header.
    ASSERT_EQ(audio.size(), 40u * 4);
    std::vector<int16_t> expected(80);
    // The same writes go straight to a chip, so the expected samples depend on neither the parser
    // nor the player.
    Opl3 chip;
    chip.write_register(1, 0x05, 0x01);
    chip.write_register(0, 0x23, 0x01);
    chip.write_register(0, 0x63, 0xF0);
    chip.write_register(0, 0xC0, 0x30);
    chip.write_register(0, 0xB0, 0x31);
    chip.generate(40, expected.data());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Through uint8_t first, since char may be signed: a low byte of 0xF0 would otherwise
        // spread ones over the high byte. The bytes 0x34, 0x12 give 0x1234.
        const auto low = static_cast<uint8_t>(audio[2 * i]);
        const auto high = static_cast<uint8_t>(audio[2 * i + 1]);
        ASSERT_EQ(static_cast<int16_t>(low | high << 8), expected[i]) << "sample " << i;
    }
    // A finished run must leave nothing under the ".partial" name.
    EXPECT_FALSE(fs::exists(path("out.s16.partial")));
}

TEST_F(OplRender, BadUsageUnreadableInputAndUnwritableOutput) {
    // Status 2 is expected for a wrong number of arguments, 1 for input or output that fails.
    EXPECT_EQ(run(""), 2);
    EXPECT_NE(read("stderr").find("usage: oplrender CASE.opl OUT.s16"), std::string::npos);
    EXPECT_EQ(run("one two three"), 2);

    EXPECT_EQ(run(path("missing.opl") + " " + path("out.s16")), 1);
    EXPECT_NE(read("stderr").find("missing.opl: cannot be opened"), std::string::npos);

    write("bad.opl", "oplstream 1\n0 0 01\nend 4\n");
    EXPECT_EQ(run(path("bad.opl") + " " + path("out.s16")), 1);
    EXPECT_NE(read("stderr").find("bad.opl: line 2: expected"), std::string::npos);
    // Refused input must leave no output file.
    EXPECT_FALSE(fs::exists(path("out.s16")));

    // This input is well formed, so the failure has to come from the output's missing folder.
    write("good.opl", "oplstream 1\nend 4\n");
    EXPECT_EQ(run(path("good.opl") + " " + path("no-such-folder/out.s16")), 1);
    EXPECT_NE(
        read("stderr").find("cannot write \"" + path("no-such-folder/out.s16") + "\": its folder"),
        std::string::npos);
}

}  // namespace
}  // namespace fmdeck
