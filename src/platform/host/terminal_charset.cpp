/*
 * Works out the code set of the user's locale and turns single characters into the bytes that show
 * them in one terminal column. A locale setting supplies a code set name and a language flag,
 * for_codeset turns such a name into a CharacterSet of one of three kinds, and encode then answers
 * for one character at a time, with an empty string meaning that it cannot be shown. Only the
 * single_byte kind owns an iconv handle. That handle carries state which encode changes although
 * it is const, so one object must not encode on two threads at once.
 */
#include "platform/host/terminal_charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "platform/formats/utf8.h"

namespace fmdeck {

namespace {

// Both ends are inclusive. The table built from these must stay sorted and free of overlaps,
// because ambiguous_width searches it by bisection.
struct CodeRange {
    char32_t first;
    char32_t last;
};

// The characters of the Basic Multilingual Plane whose East Asian width is
// ambiguous (Unicode 14), in order.
// clang-format off
constexpr CodeRange ambiguous_ranges[] = {
    {0x00A1, 0x00A1}, {0x00A4, 0x00A4}, {0x00A7, 0x00A8}, {0x00AA, 0x00AA}, {0x00AD, 0x00AE},
    {0x00B0, 0x00B4}, {0x00B6, 0x00BA}, {0x00BC, 0x00BF}, {0x00C6, 0x00C6}, {0x00D0, 0x00D0},
    {0x00D7, 0x00D8}, {0x00DE, 0x00E1}, {0x00E6, 0x00E6}, {0x00E8, 0x00EA}, {0x00EC, 0x00ED},
    {0x00F0, 0x00F0}, {0x00F2, 0x00F3}, {0x00F7, 0x00FA}, {0x00FC, 0x00FC}, {0x00FE, 0x00FE},
    {0x0101, 0x0101}, {0x0111, 0x0111}, {0x0113, 0x0113}, {0x011B, 0x011B}, {0x0126, 0x0127},
    {0x012B, 0x012B}, {0x0131, 0x0133}, {0x0138, 0x0138}, {0x013F, 0x0142}, {0x0144, 0x0144},
    {0x0148, 0x014B}, {0x014D, 0x014D}, {0x0152, 0x0153}, {0x0166, 0x0167}, {0x016B, 0x016B},
    {0x01CE, 0x01CE}, {0x01D0, 0x01D0}, {0x01D2, 0x01D2}, {0x01D4, 0x01D4}, {0x01D6, 0x01D6},
    {0x01D8, 0x01D8}, {0x01DA, 0x01DA}, {0x01DC, 0x01DC}, {0x0251, 0x0251}, {0x0261, 0x0261},
    {0x02C4, 0x02C4}, {0x02C7, 0x02C7}, {0x02C9, 0x02CB}, {0x02CD, 0x02CD}, {0x02D0, 0x02D0},
    {0x02D8, 0x02DB}, {0x02DD, 0x02DD}, {0x02DF, 0x02DF}, {0x0300, 0x036F}, {0x0391, 0x03A1},
    {0x03A3, 0x03A9}, {0x03B1, 0x03C1}, {0x03C3, 0x03C9}, {0x0401, 0x0401}, {0x0410, 0x044F},
    {0x0451, 0x0451}, {0x2010, 0x2010}, {0x2013, 0x2016}, {0x2018, 0x2019}, {0x201C, 0x201D},
    {0x2020, 0x2022}, {0x2024, 0x2027}, {0x2030, 0x2030}, {0x2032, 0x2033}, {0x2035, 0x2035},
    {0x203B, 0x203B}, {0x203E, 0x203E}, {0x2074, 0x2074}, {0x207F, 0x207F}, {0x2081, 0x2084},
    {0x20AC, 0x20AC}, {0x2103, 0x2103}, {0x2105, 0x2105}, {0x2109, 0x2109}, {0x2113, 0x2113},
    {0x2116, 0x2116}, {0x2121, 0x2122}, {0x2126, 0x2126}, {0x212B, 0x212B}, {0x2153, 0x2154},
    {0x215B, 0x215E}, {0x2160, 0x216B}, {0x2170, 0x2179}, {0x2189, 0x2189}, {0x2190, 0x2199},
    {0x21B8, 0x21B9}, {0x21D2, 0x21D2}, {0x21D4, 0x21D4}, {0x21E7, 0x21E7}, {0x2200, 0x2200},
    {0x2202, 0x2203}, {0x2207, 0x2208}, {0x220B, 0x220B}, {0x220F, 0x220F}, {0x2211, 0x2211},
    {0x2215, 0x2215}, {0x221A, 0x221A}, {0x221D, 0x2220}, {0x2223, 0x2223}, {0x2225, 0x2225},
    {0x2227, 0x222C}, {0x222E, 0x222E}, {0x2234, 0x2237}, {0x223C, 0x223D}, {0x2248, 0x2248},
    {0x224C, 0x224C}, {0x2252, 0x2252}, {0x2260, 0x2261}, {0x2264, 0x2267}, {0x226A, 0x226B},
    {0x226E, 0x226F}, {0x2282, 0x2283}, {0x2286, 0x2287}, {0x2295, 0x2295}, {0x2299, 0x2299},
    {0x22A5, 0x22A5}, {0x22BF, 0x22BF}, {0x2312, 0x2312}, {0x2460, 0x24E9}, {0x24EB, 0x254B},
    {0x2550, 0x2573}, {0x2580, 0x258F}, {0x2592, 0x2595}, {0x25A0, 0x25A1}, {0x25A3, 0x25A9},
    {0x25B2, 0x25B3}, {0x25B6, 0x25B7}, {0x25BC, 0x25BD}, {0x25C0, 0x25C1}, {0x25C6, 0x25C8},
    {0x25CB, 0x25CB}, {0x25CE, 0x25D1}, {0x25E2, 0x25E5}, {0x25EF, 0x25EF}, {0x2605, 0x2606},
    {0x2609, 0x2609}, {0x260E, 0x260F}, {0x261C, 0x261C}, {0x261E, 0x261E}, {0x2640, 0x2640},
    {0x2642, 0x2642}, {0x2660, 0x2661}, {0x2663, 0x2665}, {0x2667, 0x266A}, {0x266C, 0x266D},
    {0x266F, 0x266F}, {0x269E, 0x269F}, {0x26BF, 0x26BF}, {0x26C6, 0x26CD}, {0x26CF, 0x26D3},
    {0x26D5, 0x26E1}, {0x26E3, 0x26E3}, {0x26E8, 0x26E9}, {0x26EB, 0x26F1}, {0x26F4, 0x26F4},
    {0x26F6, 0x26F9}, {0x26FB, 0x26FC}, {0x26FE, 0x26FF}, {0x273D, 0x273D}, {0x2776, 0x277F},
    {0x2B56, 0x2B59}, {0x3248, 0x324F}, {0xE000, 0xF8FF}, {0xFE00, 0xFE0F}, {0xFFFD, 0xFFFD},
};
// clang-format on

const char* environment_locale() {
    // The first variable with a value wins, and an empty one counts as unset: LC_ALL="" with
    // LANG="ja_JP.UTF-8" gives the latter. The pointer refers to the environment's own storage, so
    // it must not be kept across a change of that variable.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C";
}

// The code set that a locale name carries after its dot, up to a modifier:
// "de_DE.UTF-8@euro" gives "UTF-8". None for "C" or a name without one.
std::string codeset_in_name(std::string_view name) {
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return "";
    }
    const std::string_view rest = name.substr(dot + 1);
    // Without an '@' find gives npos, and substr then keeps the whole rest.
    return std::string(rest.substr(0, rest.find('@')));
}

}  // namespace

// The code set comes from the first of three sources that yields one: the installed locale, the
// text of the name, then plain ASCII. The language is read from the name alone, whether or not the
// locale is installed.
LocaleSetting locale_from_environment() {
    LocaleSetting setting;
    const std::string_view name = environment_locale();
    // The installed locale knows its code set (a "de_DE" without a dot is
    // Latin-1); one that is not installed is taken at its word.
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        locale != static_cast<locale_t>(nullptr)) {
        // Copied into the string before freelocale, since the text returned may belong to the
        // locale object.
        setting.codeset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
    }
    if (setting.codeset.empty()) {
        setting.codeset = codeset_in_name(name);
    }
    // Reached for "C" and other names without a dot when the locale could not be opened. The value
    // is the name that glibc gives ASCII.
    if (setting.codeset.empty()) {
        setting.codeset = "ANSI_X3.4-1968";
    }
    // "ja_JP.UTF-8" is cut at the underscore to "ja"; a bare "ja" has no separator and stays
    // whole.
    const std::string_view language = name.substr(0, name.find_first_of("_.@"));
    setting.east_asian = language == "zh" || language == "ja" || language == "ko";
    return setting;
}

// Compares only letters and digits, in lower case, so "UTF-8", "utf8" and "Utf_8" all reduce to
// "utf8". The casts to unsigned char matter because the <cctype> functions are undefined for
// negative values other than EOF.
bool is_utf8_codeset(std::string_view codeset) {
    std::string letters;
    for (const char c : codeset) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return letters == "utf8";
}

bool ambiguous_width(char32_t character) {
    const auto* end = std::end(ambiguous_ranges);
    // Finds the first range that does not end before the character, the only one that could hold
    // it. For 0x00A5 that is 0x00A7-0x00A8, which starts too late, so the answer is false. A
    // character above 0xFFFD reaches the end of the table, which must be tested before the range
    // is read.
    const auto* range = std::lower_bound(std::begin(ambiguous_ranges), end, character,
                                         [](const CodeRange& r, char32_t c) { return r.last < c; });
    return range != end && range->first <= character;
}

// An open conversion from UTF-8 into the locale's set.
struct CharacterSet::Converter {
    iconv_t handle;
    // Takes ownership of a handle that iconv_open returned successfully; the destructor closes it
    // without a check.
    explicit Converter(iconv_t h) : handle(h) {}
    ~Converter() { iconv_close(handle); }
    // A copy would close the same handle twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
};

CharacterSet::CharacterSet(Kind kind, AmbiguousWidth ambiguous,
                           std::unique_ptr<Converter> converter)
    : kind_(kind), ambiguous_(ambiguous), converter_(std::move(converter)) {}
// The moves and the destructor are defaulted here, where Converter is complete, because unique_ptr
// needs the full type to delete it. A moved-from single_byte set keeps its kind but has lost its
// converter, so it must not encode until it is assigned again.
CharacterSet::CharacterSet(CharacterSet&&) noexcept = default;
CharacterSet& CharacterSet::operator=(CharacterSet&&) noexcept = default;
CharacterSet::~CharacterSet() = default;

CharacterSet CharacterSet::utf8(AmbiguousWidth ambiguous) {
    return CharacterSet(Kind::utf8, ambiguous, nullptr);
}

CharacterSet CharacterSet::ascii() {
    return CharacterSet(Kind::ascii, AmbiguousWidth::narrow, nullptr);
}

// The ambiguous width matters only for UTF-8. The other kinds store narrow, a value that encode
// does not read for them.
CharacterSet CharacterSet::for_codeset(std::string_view codeset, AmbiguousWidth ambiguous) {
    if (is_utf8_codeset(codeset)) {
        return utf8(ambiguous);
    }
    // iconv_open needs a terminated string, which a string_view does not promise.
    const std::string name(codeset);
    const iconv_t handle = iconv_open(name.c_str(), "UTF-8");
    // iconv_open reports failure as -1 cast to the handle type, not as null.
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        return ascii();  // a set this system cannot convert to: ASCII is in every one
    }
    return CharacterSet(Kind::single_byte, AmbiguousWidth::narrow,
                        std::make_unique<Converter>(handle));
}

// The tests run from general to specific: control characters and values beyond Unicode are refused
// for each kind, printable ASCII passes through unchanged, and only the rest depends on the kind.
std::string CharacterSet::encode(char32_t character) const {
    if (character < 0x20 || (character >= 0x7F && character < 0xA0) || character > 0x10FFFF) {
        return "";  // control characters move the cursor or change modes
    }
    if (character < 0x7F) {
        return std::string(1, static_cast<char>(character));
    }
    switch (kind_) {
        case Kind::ascii:
            return "";
        case Kind::utf8:
            // On a wide terminal such a character would take two columns and shift the rest of the
            // row. U+2500, a box drawing line, lies in the range 0x24EB-0x254B and so gives
            // nothing there, but gives its UTF-8 bytes on a narrow one.
            if (ambiguous_ == AmbiguousWidth::wide && ambiguous_width(character)) {
                return "";
            }
            return utf8_of(character);
        case Kind::single_byte:
            break;
    }
    std::string in = utf8_of(character);
    // Has room for more than one byte on purpose, so that a multibyte result is written out and
    // can be recognised by its length.
    std::array<char, 16> out{};
    char* in_next = in.data();
    size_t in_left = in.size();
    char* out_next = out.data();
    size_t out_left = out.size();
    iconv(converter_->handle, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    // iconv advances both pointers and lowers both counts as it goes, so the output length is read
    // from out_next. For é in ISO-8859-1 the bytes C3 A9 go in and the single byte E9 comes out.
    const size_t done = iconv(converter_->handle, &in_next, &in_left, &out_next, &out_left);
    const auto length = static_cast<size_t>(out_next - out.data());
    // One byte: anything longer is a multibyte set's (EUC, GB 18030), whose
    // characters past ASCII are two columns wide. Nor a byte of 0x80-0x9F,
    // which many terminals take as a control (0x9B starts a sequence) even
    // where the set has a character there.
    if (done == static_cast<size_t>(-1) || in_left != 0 || length != 1) {
        return "";
    }
    // The first test looked at the Unicode value, this one looks at the byte sent. In Windows-1252
    // the euro sign U+20AC becomes 0x80 and is refused here.
    const auto byte = static_cast<unsigned char>(out[0]);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) {
        return "";
    }
    return std::string(1, out[0]);
}

}  // namespace fmdeck
