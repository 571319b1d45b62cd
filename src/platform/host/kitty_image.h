// The kitty graphics protocol (kitty, WezTerm, Ghostty, Konsole): pictures
// sent as application program commands, placed at the cursor's cell.
//
//   ESC _ G a=T,f=100,i=ID,q=2,C=1,m=1 ; base64 ESC \   the first chunk of a
//                 PNG image, shown at once; q=2 keeps the terminal from
//                 answering, C=1 leaves the cursor where it is
//   ESC _ G m=1 ; base64 ESC \     the next chunks, 4096 characters each;
//                                  m=0 on the last
//   ESC _ G a=d,d=I,i=ID,q=2 ESC \ the image and its data deleted
//   ESC _ G a=d,d=A,q=2 ESC \      every image deleted
//
// Of two images at the same depth the one with the higher id is drawn
// above. Foreground only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fmdeck {

inline constexpr size_t kitty_chunk_characters = 4096;

std::string base64_of(std::string_view bytes);

// Appends the commands that show the PNG file `png` as image `id` at the
// cursor.
void append_kitty_image(std::string& out, uint32_t id, std::string_view png);
void append_kitty_delete(std::string& out, uint32_t id);
void append_kitty_delete_all(std::string& out);

}  // namespace fmdeck
