// Sound files of a render, written through libsndfile into a ByteOutput (a
// file, a pipe, standard output): WAV (16-bit, 24-bit or 32-bit float),
// FLAC (16 or 24 bits), Ogg Vorbis, Opus and MP3, each with the song's title
// and the software in the tags the format has (WAV's LIST/INFO chunk,
// Vorbis comments in FLAC, Ogg Vorbis and Opus, an ID3v2 tag in MP3).
//
// Frames come in as 16-bit stereo at the file's own rate. They are written
// as they are (a 24-bit or float file holds the same values, so every
// lossless file decodes to the same samples as the 16-bit WAV), or with a
// gain applied in the precision of the file's samples, full scale clipping
// what passes it and counting the samples clipped.
//
// libsndfile writes through a virtual file of ours. On an output that can
// seek it goes back to complete its headers, as on any file. On a stream
// (a pipe, a terminal, a device) nothing written can be changed: the
// writer, told the frame count beforehand, gives the WAV header its final
// sizes and FLAC's stream information its sample count before they go out,
// and what the library would come back to fill in later is left as it was
// first written (FLAC's checksum and frame sizes read as unknown; an MP3
// stream goes without the gapless-playback frame, as an encoder writes one
// to a pipe). The same render gives the same bytes to a WAV file and to a
// WAV stream.
//
// Errors (an output that cannot be written, a setting the format does not
// take, more frames than a WAV file holds) throw std::runtime_error with a
// message for the user. One writer per thread; writers on different threads
// are independent once the format has been opened once on one thread
// (sound_format_can_write does it): the MP3 encoder fills tables of its own
// at its first use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/formats/byte_output.h"
#include "platform/formats/frame_sink.h"

namespace fmdeck {

enum class SoundFormat : uint8_t { wav, flac, ogg, opus, mp3 };

// How a lossless file keeps its samples; the lossy formats keep their own.
enum class SampleEncoding : uint8_t { pcm16, pcm24, float32 };

inline constexpr SoundFormat all_sound_formats[] = {
    SoundFormat::wav, SoundFormat::flac, SoundFormat::ogg, SoundFormat::opus, SoundFormat::mp3};

// The format's short name ("wav", "flac", "ogg", "opus", "mp3"), which is
// also its files' extension, and its name in messages ("WAV", "Ogg Vorbis").
std::string_view sound_format_name(SoundFormat format);
std::string_view sound_format_title(SoundFormat format);
// Every format's short name (or title), each behind `prefix`, joined by ", "
// and by `last_joint` before the last: "wav, flac, ogg, opus or mp3".
std::string sound_format_list(bool titles = false, std::string_view prefix = "",
                              std::string_view last_joint = " or ");
// The format of a short name or of a file name's extension, in any case
// (".oga" too, for Ogg Vorbis).
std::optional<SoundFormat> sound_format_of_name(std::string_view name);
std::optional<SoundFormat> sound_format_of_extension(std::string_view file_name);

bool sound_format_is_lossless(SoundFormat format);
// The rates the format takes (8000 to 192000 frames a second for most; Opus
// and MP3 have their fixed sets), in words for a message, and the rate a
// render uses unless asked: 44100, or 48000 for Opus.
bool sound_format_takes_rate(SoundFormat format, int rate_hz);
std::string sound_format_rates(SoundFormat format);
int sound_format_default_rate(SoundFormat format);
bool sound_format_takes_encoding(SoundFormat format, SampleEncoding encoding);
// Whether the libsndfile this program runs with can write the format (MP3
// and Opus need encoders that a build of it may lack): asked of the library
// itself, by opening such a file on nothing.
bool sound_format_can_write(SoundFormat format);
// Whether the libsndfile this program runs with was built with the format,
// from its own lists of formats and encodings, without opening an encoder:
// for what --help lists, which writes nothing.
bool sound_format_built_in(SoundFormat format);
// The most frames a file holds: a WAV file counts its bytes in 32 bits; the
// others have no limit.
std::optional<int64_t> sound_file_max_frames(SoundFormat format, SampleEncoding encoding);

struct SoundFileSettings {
    SoundFormat format = SoundFormat::wav;
    SampleEncoding encoding = SampleEncoding::pcm16;
    int rate_hz = 44100;
    // The lossy encoders' quality, 0 (the smallest file) to 1 (the best);
    // nothing for each encoder's own default.
    std::optional<double> quality;
    double gain = 1.0;     // a factor on every sample
    std::string title;     // UTF-8; empty for none
    std::string software;  // UTF-8; empty for none
};

class SoundFileWriter : public FrameSink {
public:
    // `frames`, when given, is the number of frames the file holds: what
    // comes beyond it is dropped, and silence makes up for what does not
    // come. A stream needs it for WAV.
    SoundFileWriter(ByteOutput& out, const SoundFileSettings& settings,
                    std::optional<int64_t> frames = std::nullopt);
    ~SoundFileWriter() override;
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Frames at the file's rate.
    void write(const int16_t* frames, int count) override;
    // Completes the file; the output's owner then commits it.
    void finish();

    // Samples (left and right count one each) that the gain took past full
    // scale, written at full scale.
    int64_t clipped_samples() const { return clipped_samples_; }
    int64_t frames_written() const { return frames_written_; }

private:
    struct Library;
    void write_converted(const int16_t* frames, int64_t count);
    void check(bool written);

    SoundFileSettings settings_;
    std::optional<int64_t> frames_;
    std::unique_ptr<Library> library_;
    int64_t frames_written_ = 0;
    int64_t clipped_samples_ = 0;
    bool finished_ = false;
    std::vector<int16_t> shorts_;
    std::vector<int32_t> ints_;
    std::vector<float> floats_;
};

}  // namespace fmdeck
