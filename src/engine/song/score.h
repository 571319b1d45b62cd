// Scores: songs written as text, made into SOP files with the SOP builder.
// The bundled demo songs are kept this way, so that they can be read and
// changed like sheet music.
//
//     title             "Harbour Lights"
//     percussive        0
//     ticks_per_beat    24
//     beats_per_measure 4
//     instrument 0 "Glass Piano" 01 1C F2 74 00 06 01 00 F3 75 00
//     control
//       t=96 mv=127
//     track 0 "melody"
//       i=0 v=118 pan=L g=90
//       a5:1 c6:1/2 a5 g5:1 f5 | d5:2 f5:1 a5 |
//
// Header lines, then instrument lines (number, name, the 11 bytes of FM
// data in hexadecimal), then blocks: `control` for the song's tempo and
// master volume, `track N` for a channel track. In a block, tokens stand
// one after the other, separated by spaces:
//   c5 c#5 db5 ... b9   a note (c5 is note 60, middle C; a5 is the A of
//                       440 Hz), optionally :BEATS
//   x                   a note on the track's drum note (drum=NOTE)
//   r                   a rest, optionally :BEATS
//   :BEATS              a whole number or a fraction (3/2); it carries
//                       over to the following notes and rests
//   |                   a bar line: the time must be at the start of a bar
//   [ ... ]xN           the tokens between, N times
//   i=N v=N bend=N pan=L|C|R   instrument, volume, pitch bend (-100..155),
//                       pan (left, centre, right)
//   g=N                 gate: each later note sounds for N percent of its
//                       length
//   drum=NOTE           the note that x plays
//   t=N mv=N            tempo and master volume (control block only)
// `#` starts a comment that runs to the end of the line. The song lasts
// until its longest block ends, the rests at the end included.
#pragma once

#include <string>
#include <string_view>

#include "engine/song/sop_builder.h"

namespace fmdeck {

struct ScoreResult {
    bool ok = false;
    std::string error;  // "LINE: what is wrong" when not ok
    SopBuilder song;
};

// Reads a score and builds its song file.
ScoreResult compileScore(std::string_view text);

}  // namespace fmdeck
