/*
 * Puts loudness gains and peaks into an open sound file by editing its tags through TagLib.
 * write_gain_tags opens a TagLib stream on a duplicate of the caller's descriptor, turns the gains
 * into name and text pairs, and picks the file class by format. set_xiph stores the pairs as
 * comments for FLAC, Ogg Vorbis and Opus, set_txxx as ID3v2 frames for MP3 and WAV. Saving comes
 * last, and a failure that TagLib reports becomes an exception in check.
 */
#include "platform/host/gain_tags.h"

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fmdeck {
namespace {

// The R128 gains are towards EBU R128's -23 LUFS, 5 dB below ReplayGain's.
constexpr double r128_below_replay_gain_db = 5;

std::string gain_text(double db) {
    char text[32];
    // The decimal mark follows LC_NUMERIC, which use_the_users_locale keeps at C, so 6.504 becomes
    // 6.50 dB with a point whatever the user's language.
    std::snprintf(text, sizeof text, "%.2f dB", db);
    return text;
}

std::string peak_text(double peak) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", peak);
    return text;
}

// The fields as name and text, in the order they are written.
std::vector<std::pair<std::string, std::string>> replay_gain_fields(const GainTags& tags) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [what, gain] :
         {std::pair{"TRACK", tags.track}, std::pair{"ALBUM", tags.album}}) {
        // A gain that is not set adds neither of its fields, so with no gains at all the list is
        // empty.
        if (gain) {
            fields.emplace_back(std::string("REPLAYGAIN_") + what + "_GAIN",
                                gain_text(gain->gain_db));
            fields.emplace_back(std::string("REPLAYGAIN_") + what + "_PEAK", peak_text(gain->peak));
        }
    }
    return fields;
}

void set_xiph(TagLib::Ogg::XiphComment& comment,
              const std::vector<std::pair<std::string, std::string>>& fields) {
    for (const auto& [name, text] : fields) {
        // The true makes addField replace what stands under that name, so writing twice leaves one
        // value; comments under other names are not touched.
        comment.addField(name, TagLib::String(text, TagLib::String::UTF8), true);
    }
}

void set_txxx(TagLib::ID3v2::Tag& tag,
              const std::vector<std::pair<std::string, std::string>>& fields) {
    for (const auto& [name, text] : fields) {
        // A tag may hold several TXXX frames with the same description, so they are removed until
        // none is found. removeFrame also deletes the frame, so old must not be used after it; the
        // tag takes ownership of the new one.
        while (TagLib::ID3v2::UserTextIdentificationFrame* old =
                   TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, name)) {
            tag.removeFrame(old);
        }
        tag.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(
            name, TagLib::StringList(TagLib::String(text)), TagLib::String::UTF8));
    }
}

void check(bool done, const char* what) {
    if (!done) {
        throw std::runtime_error(std::string("cannot ") + what + " the ReplayGain tags");
    }
}

}  // namespace

int r128_gain_of(double replay_gain_db) {
    // For -3.21 dB this is -8.21 * 256 = -2101.76, rounded to -2102. The clamp comes before the
    // cast, since a double outside int's range has no defined conversion.
    const double q78 = std::round((replay_gain_db - r128_below_replay_gain_db) * 256);
    return static_cast<int>(std::clamp(q78, -32768.0, 32767.0));
}

void write_gain_tags(int fd, SoundFormat format, const GainTags& tags) {
    // TagLib closes what it is given: a copy of the descriptor.
    const int copy = ::dup(fd);
    // From the file's start: TagLib's stream takes the position it is given.
    if (copy >= 0 && ::lseek(copy, 0, SEEK_SET) != 0) {
        ::close(copy);
        throw std::runtime_error(std::string("cannot write the ReplayGain tags: ") +
                                 std::strerror(errno));
    }
    if (copy < 0) {
        throw std::runtime_error(std::string("cannot write the ReplayGain tags: ") +
                                 std::strerror(errno));
    }
    // From here the stream owns copy and closes it on the way out, also when check throws. It is
    // declared ahead of the File objects below because they keep a pointer to it and must be
    // destroyed first.
    TagLib::FileStream stream(copy, false);
    check(stream.isOpen() && !stream.readOnly(), "write");
    const auto fields = replay_gain_fields(tags);
    switch (format) {
        case SoundFormat::flac: {
            TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            check(file.isValid(), "read the file for");
            set_xiph(*file.xiphComment(true), fields);
            check(file.save(), "write");
            break;
        }
        case SoundFormat::ogg: {
            TagLib::Ogg::Vorbis::File file(&stream, false);
            check(file.isValid(), "read the file for");
            set_xiph(*file.tag(), fields);
            check(file.save(), "write");
            break;
        }
        case SoundFormat::opus: {
            TagLib::Ogg::Opus::File file(&stream, false);
            check(file.isValid(), "read the file for");
            std::vector<std::pair<std::string, std::string>> r128;
            for (const auto& [what, gain] :
                 {std::pair{"TRACK", tags.track}, std::pair{"ALBUM", tags.album}}) {
                if (gain) {
                    r128.emplace_back(std::string("R128_") + what + "_GAIN",
                                      std::to_string(r128_gain_of(gain->gain_db)));
                }
            }
            set_xiph(*file.tag(), r128);
            check(file.save(), "write");
            break;
        }
        case SoundFormat::mp3: {
            TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            check(file.isValid(), "read the file for");
            set_txxx(*file.ID3v2Tag(true), fields);
            // Only the ID3v2 tag is saved: StripNone leaves an ID3v1 or APE tag in place, and
            // DoNotDuplicate keeps values from being copied between the tags.
            check(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                            TagLib::File::DoNotDuplicate),
                  "write");
            break;
        }
        case SoundFormat::wav: {
            TagLib::RIFF::WAV::File file(&stream, false);
            check(file.isValid(), "read the file for");
            // A tag of nothing but TXXX frames counts as empty and is not
            // written: it carries the title of the INFO chunk as well.
            file.ID3v2Tag()->setTitle(file.InfoTag()->title());
            set_txxx(*file.ID3v2Tag(), fields);
            check(file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripNone,
                            TagLib::ID3v2::v4),
                  "write");
            break;
        }
    }
}

}  // namespace fmdeck
