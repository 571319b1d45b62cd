// Any bytes as a host name, or as the program's own text: what
// printable_name and terminal_text give in UTF-8 or ASCII is UTF-8 that
// holds no control character a terminal would act on, in a set of one byte
// a character no control byte (C0, DEL, 0x80-0x9F) at all, what utf8_name
// gives is always such UTF-8, a text fitted to a width never takes more
// columns than that, and a text wrapped to a width keeps every character
// but the spaces at its breaks, each line within the width.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/printable_name.h"

namespace {

std::string without_spaces(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (c != ' ') {
            kept += c;
        }
    }
    return kept;
}

// True when `text` is well-formed UTF-8 with no C0, DEL or C1 control.
bool printable(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size()) {
            return false;
        }
        char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3F);
        }
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            return false;
        }
        i += length;
    }
    return true;
}

// True when `text` holds no byte that an 8-bit terminal takes for a control.
bool no_control_bytes(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fmdeck;
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    for (const NameCharset& charset :
         {NameCharset::utf8(), NameCharset::ascii(), NameCharset::for_codeset("ISO-8859-15")}) {
        const auto fine = [&](std::string_view text) {
            return charset.reads_utf8() ? printable(text) : no_control_bytes(text);
        };
        const std::string shown = printable_name(name, charset);
        if (!fine(shown) || !fine(quoted_name(name, charset)) ||
            !fine(terminal_text(name, charset)) || !printable(utf8_name(name, charset))) {
            std::abort();
        }
        for (std::size_t columns : {std::size_t{0}, std::size_t{3}, std::size_t{20}, size}) {
            const std::string fitted = fit_to_columns(shown, columns, charset);
            if (text_columns(fitted, charset) > columns || !fine(fitted)) {
                std::abort();
            }
            // A character may take two columns: lines of two or more hold it.
            const std::size_t width = std::max<std::size_t>(columns, 2);
            std::string joined;
            for (const std::string& line : wrap_to_columns(shown, width, charset)) {
                if (line.empty() || text_columns(line, charset) > width || !fine(line)) {
                    std::abort();
                }
                joined += line;
            }
            if (without_spaces(joined) != without_spaces(shown)) {
                std::abort();
            }
        }
    }
    return 0;
}
