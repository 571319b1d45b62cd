// Any bytes as a host name: the glyphs fill the column exactly and are only
// codes that the font shows as themselves, the stand-in or the mark, never a
// control character that a terminal would act on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/name_glyphs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fmdeck;
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    for (std::size_t cells : {std::size_t{12}, std::size_t{1}, size}) {
        const std::string glyphs = nameGlyphs(name, cells);
        if (glyphs.size() != cells) {
            std::abort();
        }
        for (char c : glyphs) {
            const auto code = static_cast<uint8_t>(c);
            const bool shown = (code >= 0x20 && code <= 0x7E) || (code >= 0x80 && code <= 0x9C) ||
                               code == nameShortenedMark;
            if (!shown) {
                std::abort();
            }
        }
    }
    return 0;
}
