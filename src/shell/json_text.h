// JSON strings of the program's reports (--info --json, --render-to --json)
// in plain ASCII, so that a name reaches a script as its exact bytes
// whatever they are: '"' and '\' escaped, a control character (and DEL) as
// \u00XX, every other character of well-formed UTF-8 past ASCII as \uXXXX
// (a surrogate pair above U+FFFF), and each byte that is no UTF-8 (a name
// in another character set, a broken sequence) as the lone surrogate \uDCXX,
// XX the byte, as Python's "surrogateescape" error handler writes it: the
// bytes come back with json.loads(s).encode("utf-8", "surrogateescape").
// No byte 0x80-0x9F (nor any other past ASCII) is ever printed.
// Plain functions.
#pragma once

#include <string>
#include <string_view>

namespace fmdeck {

// The bytes as a JSON string, in its quotes.
std::string jsonString(std::string_view bytes);

}  // namespace fmdeck
