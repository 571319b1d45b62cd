#include "platform/dos/dos_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <vector>

#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// Bytes that differ from their neighbours, so that a read at the wrong place
// shows.
std::vector<uint8_t> patternBytes(std::size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

TEST(DosFiles, ReadsRawBytesThenMinusOneAtTheEnd) {
    // Line ends, Ctrl+Z and NUL come back as they are: no text-mode reading.
    const std::vector<uint8_t> bytes = {0x0D, 0x0A, 0x1A, 0x00, 0xFF, 0x0A};
    ScratchFile file(bytes);
    DosFiles dos;
    const std::optional<int> handle = dos.open_read(file.path());
    ASSERT_TRUE(handle);
    for (uint8_t expected : bytes) {
        EXPECT_EQ(dos.read_byte(*handle), expected);
    }
    EXPECT_EQ(dos.read_byte(*handle), -1);
    EXPECT_EQ(dos.read_byte(*handle), -1);
}

TEST(DosFiles, OpenFailsForWhatIsNoReadableFile) {
    ScratchFile file(std::vector<uint8_t>{1});
    const std::string folder = std::filesystem::path(file.path()).parent_path().string();
    const std::string cases[] = {
        "", file.path() + ".missing",
        folder,                  // a directory
        std::string("a\0b", 3),  // a NUL inside the name
    };
    DosFiles dos;
    for (const std::string& path : cases) {
        EXPECT_FALSE(dos.open_read(path)) << "path '" << path << "'";
    }
    EXPECT_EQ(dos.open_count(), 0);
}

// A FIFO, a socket or a link to one holds no song; opening it must neither
// wait for a writer nor take a device's attention. Each open runs aside, so
// that a regression shows as a failure rather than a hung test: a FIFO left
// waiting is released by opening its other end.
TEST(DosFiles, OpenOfAFifoOrSocketFailsAtOnce) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_fifo("fifo.sop"));
    ASSERT_TRUE(folder.add_link("link.sop", folder / "fifo.sop"));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder / "socket.sop";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const char* name : {"fifo.sop", "link.sop", "socket.sop"}) {
        DosFiles dos;
        auto opened = std::async(std::launch::async, [&] { return dos.open_read(folder / name); });
        if (opened.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            ADD_FAILURE() << name << ": the open waits";
            const int writer = ::open((folder / "fifo.sop").c_str(), O_WRONLY | O_NONBLOCK);
            ::close(writer);
        }
        EXPECT_FALSE(opened.get()) << name;
        EXPECT_EQ(dos.open_count(), 0) << name;
    }
    ::close(listening);
}

TEST(DosFiles, MixedByteAndBlockReadsFollowTheFileAcrossBufferEdges) {
    // Larger than the read buffer several times over, read in pieces that
    // straddle its edges, and with one block larger than the buffer.
    const std::vector<uint8_t> bytes = patternBytes(200'000);
    ScratchFile file(bytes);
    DosFiles dos;
    const int handle = dos.open_read(file.path()).value();

    const std::size_t pieces[] = {1, 65534, 3, 1, 70'000, 7, 64'000, 1, 5000};
    std::vector<uint8_t> read;
    for (std::size_t piece : pieces) {
        if (piece == 1) {
            const int byte = dos.read_byte(handle);
            ASSERT_GE(byte, 0);
            read.push_back(static_cast<uint8_t>(byte));
            continue;
        }
        std::vector<uint8_t> block(piece);
        const std::size_t got = dos.read_block(handle, block.data(), piece);
        block.resize(got);
        read.insert(read.end(), block.begin(), block.end());
    }
    // The last block was cut by the end of the file.
    ASSERT_EQ(read.size(), bytes.size());
    EXPECT_EQ(read, bytes);
    uint8_t spare[4];
    EXPECT_EQ(dos.read_block(handle, spare, 4), 0u);
}

TEST(DosFiles, SetPositionFromTheStartOrFromHere) {
    const std::vector<uint8_t> bytes = patternBytes(100'000);
    ScratchFile file(bytes);
    struct Step {
        int64_t offset;
        SeekFrom from;
        int64_t position;  // the result: the new position, or -1
        int next_byte;     // what a read then gives
    };
    auto at = [&](std::size_t index) { return int{bytes[index]}; };
    // clang-format off
    const Step steps[] = {
        {              73,   SeekFrom::start,      73,     at(73)},
        {               0, SeekFrom::current,      74,     at(74)}, // after the read above
        {          90'000, SeekFrom::current,  90'075, at(90'075)}, // beyond the buffered bytes
        {         -90'000, SeekFrom::current,      76,     at(76)}, // back again
        {             -78, SeekFrom::current,      -1,     at(77)}, // before the start: refused
        {              -1,   SeekFrom::start,      -1,     at(78)},
        {          99'999,   SeekFrom::start,  99'999, at(99'999)},
        {         100'000,   SeekFrom::start, 100'000,         -1}, // at the end
        {          94'725, SeekFrom::current, 194'725,         -1}, // past it
        {               5,   SeekFrom::start,       5,      at(5)},
        {int64_t{1} << 62, SeekFrom::current,      -1,      at(6)}, // too far to hold
    };
    // clang-format on
    DosFiles dos;
    const int handle = dos.open_read(file.path()).value();
    int index = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(dos.set_position(handle, step.offset, step.from), step.position)
            << "step " << index;
        EXPECT_EQ(dos.read_byte(handle), step.next_byte) << "step " << index;
        ++index;
    }
}

TEST(DosFiles, HandlesAreIndependentAndClosingOneLeavesTheOthers) {
    ScratchFile first(std::vector<uint8_t>{10, 11, 12});
    ScratchFile second(std::vector<uint8_t>{20, 21});
    DosFiles dos;
    const int a = dos.open_read(first.path()).value();
    const int b = dos.open_read(second.path()).value();
    EXPECT_NE(a, b);
    EXPECT_EQ(dos.read_byte(a), 10);
    EXPECT_EQ(dos.read_byte(b), 20);
    EXPECT_EQ(dos.read_byte(a), 11);
    EXPECT_EQ(dos.open_count(), 2);

    dos.close(a);
    EXPECT_EQ(dos.open_count(), 1);
    EXPECT_EQ(dos.read_byte(a), -1);  // a closed handle reads as an empty file
    uint8_t block[2];
    EXPECT_EQ(dos.read_block(a, block, 2), 0u);
    EXPECT_EQ(dos.set_position(a, 0, SeekFrom::start), -1);
    dos.close(a);  // twice: nothing happens
    EXPECT_EQ(dos.read_byte(b), 21);

    const int again = dos.open_read(second.path()).value();
    EXPECT_EQ(again, a);  // the lowest free handle is given out again
    EXPECT_EQ(dos.read_byte(again), 20);
    EXPECT_EQ(dos.read_byte(12345), -1);
    EXPECT_EQ(dos.read_byte(-1), -1);
}

TEST(DosFiles, FilesLeftOpenAreClosedWithTheServices) {
    ScratchFile file(std::vector<uint8_t>{1, 2, 3});
    const int before = openDescriptors();
    {
        DosFiles dos;
        ASSERT_TRUE(dos.open_read(file.path()));
        ASSERT_TRUE(dos.open_read(file.path()));
        EXPECT_EQ(openDescriptors(), before + 2);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(DosFiles, AServedNameReadsItsBytesAndNeverTheHost) {
    // Longer than the read window, so that refills come from memory too.
    const std::vector<uint8_t> served = patternBytes(150000);
    ScratchFile onDisk(std::vector<uint8_t>{7, 7, 7});
    DosFiles dos;
    const int before = openDescriptors();
    dos.serve(onDisk.path(), served);

    const int handle = dos.open_read(onDisk.path()).value();
    EXPECT_EQ(openDescriptors(), before) << "no host file is opened for a served name";
    std::vector<uint8_t> read(served.size() + 10);
    EXPECT_EQ(dos.read_byte(handle), served[0]);
    EXPECT_EQ(dos.read_block(handle, read.data() + 1, read.size() - 1), served.size() - 1);
    read[0] = served[0];
    read.resize(served.size());
    EXPECT_EQ(read, served);
    EXPECT_EQ(dos.read_byte(handle), -1);
    EXPECT_EQ(dos.set_position(handle, 70000, SeekFrom::start), 70000);
    EXPECT_EQ(dos.read_byte(handle), served[70000]);
    EXPECT_EQ(dos.set_position(handle, 200000, SeekFrom::start), 200000);
    EXPECT_EQ(dos.read_byte(handle), -1);

    // Other names still reach the host; new bytes replace the served ones
    // for the files opened after.
    const int other = dos.open_read(onDisk.path() + "x").value_or(-1);
    EXPECT_EQ(other, -1);
    dos.serve(onDisk.path(), std::vector<uint8_t>{1, 2});
    const int second = dos.open_read(onDisk.path()).value();
    EXPECT_EQ(dos.read_byte(second), 1);
    EXPECT_EQ(dos.size(second), 2);
    EXPECT_EQ(dos.size(handle), 150000);
    DosFiles host;
    EXPECT_EQ(host.size(host.open_read(onDisk.path()).value()), 3);
    EXPECT_EQ(host.size(7), -1) << "a handle that is not open";
    EXPECT_EQ(dos.set_position(handle, 1, SeekFrom::start), 1);
    EXPECT_EQ(dos.read_byte(handle), served[1]) << "an open file keeps what it reads";
    EXPECT_EQ(dos.open_count(), 2);
    dos.close(handle);
    dos.close(second);
    EXPECT_EQ(dos.open_count(), 0);
}

TEST(DosFiles, AFifoIsRefusedWithoutWaitingForAWriter) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_fifo("pipe.sop"));
    DosFiles dos;
    EXPECT_EQ(dos.open_read(folder / "pipe.sop"), std::nullopt);
    EXPECT_EQ(dos.open_count(), 0);
}

}  // namespace
}  // namespace fmdeck
