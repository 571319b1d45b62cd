#include "platform/host/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/formats/little_endian.h"

namespace fmdeck {

namespace {

// A compiled entry, all numbers little-endian:
//   header       six 16-bit numbers: magic (0432 octal: 16-bit numbers,
//                01036: 32-bit numbers), the sizes of the names, the count
//                of booleans, numbers and string offsets, the size of the
//                string table
//   names        "xterm-256color|xterm with 256 colors", NUL-terminated
//   booleans     one byte each, then a pad byte to an even offset
//   numbers      2 or 4 bytes each; negative means absent
//   strings      16-bit offsets into the string table, then the table
// and optionally, from an even offset, the extended capabilities:
//   header       five 16-bit numbers: the count of booleans, numbers and
//                strings, the count of offsets in the table, its size
//   booleans, a pad to even, numbers, string offsets, name offsets, then
//   the table: the strings' values first, then every capability's name,
//   the name offsets counting from the first name.
constexpr int legacy_magic = 0432;
constexpr int wide_magic = 01036;
constexpr int colours_index = 13;  // "colors" among the standard numbers
constexpr size_t largest_entry_bytes = 1 << 16;

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    size_t at() const { return at_; }
    bool more() const { return at_ < bytes_.size(); }
    int u16() {
        if (!need(2)) {
            return 0;
        }
        const int value = le16_at(here());
        at_ += 2;
        return value;
    }
    int32_t number(bool wide) {
        if (!wide) {
            const int value = u16();
            return value >= 0x8000 ? value - 0x10000 : value;
        }
        if (!need(4)) {
            return 0;
        }
        const auto value = static_cast<int32_t>(le32_at(here()));
        at_ += 4;
        return value;
    }
    std::string_view take(size_t count) {
        if (!need(count)) {
            return {};
        }
        const std::string_view part = bytes_.substr(at_, count);
        at_ += count;
        return part;
    }
    void align() {
        if (at_ % 2 != 0 && more()) {
            ++at_;
        }
    }

private:
    bool need(size_t count) {
        if (!ok_ || count > bytes_.size() - at_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    const uint8_t* here() const { return reinterpret_cast<const uint8_t*>(bytes_.data() + at_); }

    std::string_view bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

// The NUL-terminated text at `offset` of `table`; nullopt past its end.
std::optional<std::string_view> text_at(std::string_view table, int offset) {
    if (offset < 0 || static_cast<size_t>(offset) >= table.size()) {
        return std::nullopt;
    }
    const std::string_view rest = table.substr(static_cast<size_t>(offset));
    const size_t end = rest.find('\0');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return rest.substr(0, end);
}

constexpr char hex_digits[] = "0123456789abcdef";

// A regular file's first bytes; opened so that nothing else (a FIFO put in
// its place) can block.
std::optional<std::string> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        bytes.emplace(largest_entry_bytes, '\0');
        size_t got = 0;
        while (got < bytes->size()) {
            const ssize_t count = ::read(fd, bytes->data() + got, bytes->size() - got);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            got += static_cast<size_t>(count);
        }
        bytes->resize(got);
    }
    ::close(fd);
    return bytes;
}

std::vector<std::string> terminfo_directories() {
    std::vector<std::string> directories;
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0') {
        directories.emplace_back(own);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        directories.push_back(std::string(home) + "/.terminfo");
    }
    const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo",
                                             "/usr/share/terminfo", "/usr/lib/terminfo"};
    if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr && *list != '\0') {
        std::string_view rest = list;
        while (true) {
            const size_t colon = rest.find(':');
            const std::string_view part = rest.substr(0, colon);
            if (part.empty()) {  // an empty element stands for the system's
                directories.insert(directories.end(), system.begin(), system.end());
            } else {
                directories.emplace_back(part);
            }
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    }
    directories.insert(directories.end(), system.begin(), system.end());
    return directories;
}

}  // namespace

std::optional<TerminfoFacts> parse_terminfo(std::string_view bytes) {
    Reader in(bytes);
    const int magic = in.u16();
    if (magic != legacy_magic && magic != wide_magic) {
        return std::nullopt;
    }
    const bool wide = magic == wide_magic;
    const int names_size = in.u16();
    const int bool_count = in.u16();
    const int number_count = in.u16();
    const int string_count = in.u16();
    const int table_size = in.u16();
    in.take(static_cast<size_t>(names_size));
    in.take(static_cast<size_t>(bool_count));
    in.align();
    TerminfoFacts facts;
    for (int i = 0; i < number_count; ++i) {
        const int32_t value = in.number(wide);
        if (i == colours_index && value >= 0) {
            facts.colours = value;
        }
    }
    in.take(static_cast<size_t>(string_count) * 2);
    in.take(static_cast<size_t>(table_size));
    if (!in.ok()) {
        return std::nullopt;
    }
    in.align();
    if (!in.more()) {
        return facts;
    }

    // The extended capabilities: where RGB and Tc live.
    const int ext_bools = in.u16();
    const int ext_numbers = in.u16();
    const int ext_strings = in.u16();
    in.u16();  // offsets in the table: the strings' and the names'
    const int ext_table_size = in.u16();
    std::vector<bool> bool_values;
    for (const char value : in.take(static_cast<size_t>(ext_bools))) {
        bool_values.push_back(value == 1);
    }
    in.align();
    std::vector<int32_t> number_values;
    for (int i = 0; i < ext_numbers && in.ok(); ++i) {
        number_values.push_back(in.number(wide));
    }
    std::vector<int> string_offsets;
    for (int i = 0; i < ext_strings && in.ok(); ++i) {
        string_offsets.push_back(static_cast<int16_t>(in.u16()));
    }
    std::vector<int> name_offsets;
    for (int i = 0; i < ext_bools + ext_numbers + ext_strings && in.ok(); ++i) {
        name_offsets.push_back(in.u16());
    }
    const std::string_view table = in.take(static_cast<size_t>(ext_table_size));
    if (!in.ok()) {
        return facts;  // the standard part stands on its own
    }
    // The names follow the last string value.
    size_t names_start = 0;
    for (const int offset : string_offsets) {
        if (const auto value = text_at(table, offset)) {
            names_start = std::max(names_start, static_cast<size_t>(offset) + value->size() + 1);
        }
    }
    const std::string_view names = table.substr(std::min(names_start, table.size()));
    for (size_t i = 0; i < name_offsets.size(); ++i) {
        const auto name = text_at(names, name_offsets[i]);
        if (!name || (*name != "RGB" && *name != "Tc")) {
            continue;
        }
        const auto index = static_cast<int>(i);
        if (index < ext_bools) {
            facts.direct_colour |= bool_values[i];
        } else if (index < ext_bools + ext_numbers) {
            facts.direct_colour |= number_values[i - ext_bools] >= 0;
        } else {
            facts.direct_colour |= string_offsets[i - ext_bools - ext_numbers] >= 0;
        }
    }
    return facts;
}

std::optional<TerminfoFacts> read_terminfo(std::string_view term) {
    if (term.empty() || term.find('/') != std::string_view::npos || term == "." || term == "..") {
        return std::nullopt;
    }
    const std::string name(term);
    const auto first = static_cast<unsigned char>(name[0]);
    const std::string letter_folder(1, name[0]);
    const std::string hex_folder = {hex_digits[first >> 4], hex_digits[first & 15]};
    for (const std::string& directory : terminfo_directories()) {
        for (const std::string& folder : {letter_folder, hex_folder}) {
            if (const auto bytes = read_file(directory + "/" + folder + "/" + name)) {
                return parse_terminfo(*bytes);
            }
        }
    }
    return std::nullopt;
}

}  // namespace fmdeck
