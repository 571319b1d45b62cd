#include "platform/host/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "platform/formats/utf8.h"

namespace fmdeck {
namespace {

struct FormatFacts {
    SoundFormat format;
    const char* name;
    const char* title;
    bool lossless;
};

// clang-format off
constexpr std::array<FormatFacts, 5> format_facts = {{
    {SoundFormat::wav,  "wav",  "WAV",        true},
    {SoundFormat::flac, "flac", "FLAC",       true},
    {SoundFormat::ogg,  "ogg",  "Ogg Vorbis", false},
    {SoundFormat::opus, "opus", "Opus",       false},
    {SoundFormat::mp3,  "mp3",  "MP3",        false},
}};
// clang-format on

static_assert(
    [] {
        for (size_t i = 0; i < format_facts.size(); ++i) {
            if (static_cast<size_t>(format_facts[i].format) != i) {
                return false;
            }
        }
        return true;
    }(),
    "the facts in the order of the formats");

const FormatFacts& facts_of(SoundFormat format) {
    return format_facts[static_cast<size_t>(format)];
}

// The rates of Opus, and of the three MPEG audio versions' layer III.
constexpr std::array<int, 5> opus_rates_hz = {8000, 12000, 16000, 24000, 48000};
constexpr std::array<int, 9> mp3_rates_hz = {8000,  11025, 12000, 16000, 22050,
                                             24000, 32000, 44100, 48000};
constexpr int min_rate_hz = 8000;
constexpr int max_rate_hz = 192000;

// A WAV file counts its RIFF chunk's bytes in 32 bits; its header (with the
// LIST/INFO chunk of a 30-character title) stays well inside this.
constexpr uint64_t wav_header_allowance_bytes = 1024;
constexpr uint64_t riff_max_bytes = 0xFFFFFFFFu;

constexpr int channels = 2;
constexpr int64_t block_frames = 4096;

bool lower_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == y;
           });
}

int bytes_per_sample(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::pcm16:
            return 2;
        case SampleEncoding::pcm24:
            return 3;
        default:
            return 4;
    }
}

int library_format(const SoundFileSettings& s) {
    const int subtype = s.encoding == SampleEncoding::pcm24     ? SF_FORMAT_PCM_24
                        : s.encoding == SampleEncoding::float32 ? SF_FORMAT_FLOAT
                                                                : SF_FORMAT_PCM_16;
    switch (s.format) {
        case SoundFormat::wav:
            return SF_FORMAT_WAV | subtype;
        case SoundFormat::flac:
            return SF_FORMAT_FLAC | subtype;
        case SoundFormat::ogg:
            return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case SoundFormat::opus:
            return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        default:
            return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
}

void put_be32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// ID3v2.3 tag, at the front of an MP3 file:
//   "ID3", version 3.0, flags 0, the size of the frames in four 7-bit bytes
//   then each frame: its id (4), its size (32 bits, big-endian), flags (2),
//   and for a text frame: encoding 1 (UTF-16 with a byte-order mark), text.
// TIT2 is the title, TSSE the software that encoded the file.
std::vector<uint8_t> id3_tag(const std::string& title, const std::string& software) {
    std::vector<uint8_t> frames;
    const auto text_frame = [&frames](const char* id, const std::string& text) {
        if (text.empty()) {
            return;
        }
        std::vector<uint8_t> body = {0x01, 0xFF, 0xFE};
        for (const char16_t unit : utf16_of_utf8(text)) {
            body.push_back(static_cast<uint8_t>(unit));
            body.push_back(static_cast<uint8_t>(unit >> 8));
        }
        const size_t at = frames.size();
        frames.resize(at + 10);
        std::memcpy(&frames[at], id, 4);
        put_be32(&frames[at + 4], static_cast<uint32_t>(body.size()));
        frames.insert(frames.end(), body.begin(), body.end());
    };
    text_frame("TIT2", title);
    text_frame("TSSE", software);
    if (frames.empty()) {
        return {};
    }
    const auto size = static_cast<uint32_t>(frames.size());
    std::vector<uint8_t> tag = {'I',
                                'D',
                                '3',
                                3,
                                0,
                                0,
                                static_cast<uint8_t>(size >> 21 & 0x7F),
                                static_cast<uint8_t>(size >> 14 & 0x7F),
                                static_cast<uint8_t>(size >> 7 & 0x7F),
                                static_cast<uint8_t>(size & 0x7F)};
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

// The file libsndfile writes, over a ByteOutput. Before its first byte the
// output may get bytes of ours (an ID3 tag); positions are libsndfile's own.
//
// On an output that cannot seek, what libsndfile writes first (its header,
// before any sample) is held until release(), so that it can be given its
// final values first; after that, what it writes again over bytes that went
// out is dropped.
//
// The callbacks let no exception into the library: an error is kept for
// the writer and the write reports nothing written.
class VirtualFile {
public:
    explicit VirtualFile(ByteOutput& out)
        : out_(out),
          seekable_(out.can_seek()),
          holding_(!seekable_),
          io_{&VirtualFile::length_of, &VirtualFile::seek_in, &VirtualFile::read_from,
              &VirtualFile::write_to, &VirtualFile::tell_of} {}
    VirtualFile(const VirtualFile&) = delete;
    VirtualFile& operator=(const VirtualFile&) = delete;

    SF_VIRTUAL_IO* io() { return &io_; }
    bool seekable() const { return seekable_; }

    // Bytes of ours before libsndfile's.
    void put_prefix(const std::vector<uint8_t>& bytes) {
        out_.write(bytes.data(), bytes.size());
        base_ = bytes.size();
    }
    // A stream's held header, to be given its final values, then sent.
    std::vector<uint8_t>& held() { return held_; }
    void release() {
        holding_ = false;
        out_.write(held_.data(), held_.size());
        held_.clear();
    }
    // The next write is left out of a stream (a frame that the library
    // would fill in at the end).
    void skip_next_write() { skip_next_ = true; }

    // The first error of the output, thrown again.
    void rethrow_error() const {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

private:
    static VirtualFile& of(void* user) { return *static_cast<VirtualFile*>(user); }
    static sf_count_t length_of(void* user) { return of(user).end_; }
    static sf_count_t tell_of(void* user) { return of(user).position_; }
    static sf_count_t read_from(void*, sf_count_t, void*) { return 0; }
    static sf_count_t seek_in(sf_count_t offset, int whence, void* user) {
        VirtualFile& file = of(user);
        const sf_count_t from = whence == SEEK_CUR   ? file.position_
                                : whence == SEEK_END ? file.end_
                                                     : 0;
        if (from + offset < 0) {
            return -1;
        }
        file.position_ = from + offset;
        return file.position_;
    }
    static sf_count_t write_to(const void* data, sf_count_t count, void* user) {
        VirtualFile& file = of(user);
        try {
            file.write(static_cast<const uint8_t*>(data), count);
            return count;
        } catch (...) {
            if (!file.error_) {
                file.error_ = std::current_exception();
            }
            return 0;
        }
    }

    void write(const uint8_t* bytes, sf_count_t count) {
        rethrow_error();
        if (count <= 0) {
            return;
        }
        const sf_count_t end = position_ + count;
        if (holding_) {
            if (held_.size() < static_cast<size_t>(end)) {
                held_.resize(static_cast<size_t>(end));
            }
            std::memcpy(held_.data() + position_, bytes, static_cast<size_t>(count));
        } else if (skip_next_) {
            skip_next_ = false;
        } else if (seekable_) {
            append_silence_to(position_);
            const sf_count_t over = std::min(count, end_ - position_);
            if (over > 0) {
                out_.write_at(base_ + static_cast<uint64_t>(position_), bytes,
                              static_cast<size_t>(over));
            }
            if (count > over) {
                out_.write(bytes + over, static_cast<size_t>(count - over));
            }
        } else if (end > end_) {
            append_silence_to(position_);
            const sf_count_t from = std::max(position_, end_);
            out_.write(bytes + (from - position_), static_cast<size_t>(end - from));
        }
        position_ = end;
        end_ = std::max(end_, end);
    }

    // A write past the end leaves a gap that reads as zeros, as in a file.
    void append_silence_to(sf_count_t position) {
        if (position <= end_) {
            return;
        }
        const std::vector<uint8_t> zeros(static_cast<size_t>(position - end_), 0);
        out_.write(zeros.data(), zeros.size());
        end_ = position;
    }

    ByteOutput& out_;
    bool seekable_;
    bool holding_;
    bool skip_next_ = false;
    SF_VIRTUAL_IO io_;
    uint64_t base_ = 0;
    sf_count_t position_ = 0;
    sf_count_t end_ = 0;
    std::vector<uint8_t> held_;
    std::exception_ptr error_;
};

// A stream's WAV header, written for no samples, given the sizes of
// `frames`: the RIFF chunk's size, the data chunk's and, in a float file,
// the fact chunk's frame count. RIFF: "RIFF", size, "WAVE", then chunks of
// an id, a 32-bit size and the body (padded to an even length).
void complete_wav_header(std::vector<uint8_t>& header, int64_t frames, int bytes_per_frame) {
    const auto read32 = [&header](size_t at) {
        return uint32_t{header[at]} | uint32_t{header[at + 1]} << 8 |
               uint32_t{header[at + 2]} << 16 | uint32_t{header[at + 3]} << 24;
    };
    const auto put32 = [&header](size_t at, uint64_t value) {
        for (int i = 0; i < 4; ++i) {
            header[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    const uint64_t data_bytes =
        static_cast<uint64_t>(frames) * static_cast<uint64_t>(bytes_per_frame);
    for (size_t at = 12; at + 8 <= header.size();) {
        const uint32_t size = read32(at + 4);
        if (std::memcmp(&header[at], "fact", 4) == 0 && size >= 4 && at + 12 <= header.size()) {
            put32(at + 8, static_cast<uint64_t>(frames));
        }
        if (std::memcmp(&header[at], "data", 4) == 0) {
            put32(at + 4, data_bytes);
            put32(4, at + 8 + data_bytes - 8);
            return;
        }
        at += 8 + size + (size & 1);
    }
    throw std::logic_error("a WAV header without a data chunk");
}

// FLAC: "fLaC", a metadata block header (4 bytes), then the stream
// information: block sizes (2 x 16 bits), frame sizes (2 x 24), the rate
// (20), channels (3), bits (5) and the count of samples per channel (36
// bits, from the low half of byte 21 through byte 25).
void complete_flac_header(std::vector<uint8_t>& header, int64_t frames) {
    if (header.size() < 42 || std::memcmp(header.data(), "fLaC", 4) != 0) {
        throw std::logic_error("a FLAC stream without its stream information");
    }
    const auto count = static_cast<uint64_t>(frames);
    header[21] = static_cast<uint8_t>((header[21] & 0xF0) | (count >> 32 & 0x0F));
    put_be32(&header[22], static_cast<uint32_t>(count));
}

std::runtime_error library_error(const SoundFileSettings& s, SNDFILE* file) {
    return std::runtime_error("cannot write the " + std::string(sound_format_title(s.format)) +
                              " file: " + sf_strerror(file));
}

// An output that takes everything and keeps nothing: libsndfile asked
// whether it can write a format.
class NoOutput : public ByteOutput {
public:
    void write(const void*, std::size_t) override {}
    bool can_seek() const override { return true; }
    void write_at(uint64_t, const void*, std::size_t) override {}
};

}  // namespace

std::string_view sound_format_name(SoundFormat format) {
    return facts_of(format).name;
}

std::string_view sound_format_title(SoundFormat format) {
    return facts_of(format).title;
}

std::string sound_format_list(bool titles, std::string_view prefix, std::string_view last_joint) {
    std::string list;
    for (size_t i = 0; i < std::size(all_sound_formats); ++i) {
        const SoundFormat format = all_sound_formats[i];
        if (i > 0) {
            list += i + 1 == std::size(all_sound_formats) ? last_joint : ", ";
        }
        list += prefix;
        list += titles ? sound_format_title(format) : sound_format_name(format);
    }
    return list;
}

std::optional<SoundFormat> sound_format_of_name(std::string_view name) {
    for (const FormatFacts& f : format_facts) {
        if (lower_equal(name, f.name)) {
            return f.format;
        }
    }
    return std::nullopt;
}

std::optional<SoundFormat> sound_format_of_extension(std::string_view file_name) {
    const size_t dot = file_name.rfind('.');
    const size_t slash = file_name.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::nullopt;
    }
    const std::string_view extension = file_name.substr(dot + 1);
    // Ogg Vorbis files are also named .oga, as audio in Ogg.
    if (lower_equal(extension, "oga")) {
        return SoundFormat::ogg;
    }
    return sound_format_of_name(extension);
}

bool sound_format_is_lossless(SoundFormat format) {
    return facts_of(format).lossless;
}

bool sound_format_takes_rate(SoundFormat format, int rate_hz) {
    switch (format) {
        case SoundFormat::opus:
            return std::find(opus_rates_hz.begin(), opus_rates_hz.end(), rate_hz) !=
                   opus_rates_hz.end();
        case SoundFormat::mp3:
            return std::find(mp3_rates_hz.begin(), mp3_rates_hz.end(), rate_hz) !=
                   mp3_rates_hz.end();
        default:
            return rate_hz >= min_rate_hz && rate_hz <= max_rate_hz;
    }
}

std::string sound_format_rates(SoundFormat format) {
    const auto list = [](const auto& rates) {
        std::string text;
        for (size_t i = 0; i < rates.size(); ++i) {
            text += (i == 0                  ? ""
                     : i + 1 == rates.size() ? " or "
                                             : ", ") +
                    std::to_string(rates[i]);
        }
        return text;
    };
    switch (format) {
        case SoundFormat::opus:
            return list(opus_rates_hz);
        case SoundFormat::mp3:
            return list(mp3_rates_hz);
        default:
            return "a whole number of frames a second from 8000 to 192000";
    }
}

int sound_format_default_rate(SoundFormat format) {
    return format == SoundFormat::opus ? 48000 : 44100;
}

bool sound_format_takes_encoding(SoundFormat format, SampleEncoding encoding) {
    switch (format) {
        case SoundFormat::wav:
            return true;
        case SoundFormat::flac:
            return encoding != SampleEncoding::float32;
        default:
            return encoding == SampleEncoding::pcm16;
    }
}

bool sound_format_can_write(SoundFormat format) {
    SoundFileSettings settings;
    settings.format = format;
    settings.rate_hz = sound_format_default_rate(format);
    NoOutput nothing;
    VirtualFile file(nothing);
    SF_INFO info{};
    info.samplerate = settings.rate_hz;
    info.channels = channels;
    info.format = library_format(settings);
    SNDFILE* opened = sf_open_virtual(file.io(), SFM_WRITE, &info, &file);
    if (opened == nullptr) {
        return false;
    }
    sf_close(opened);
    return true;
}

bool sound_format_built_in(SoundFormat format) {
    SoundFileSettings settings;
    settings.format = format;
    const int wanted = library_format(settings);
    const auto listed = [](int count_command, int item_command, int type) {
        int count = 0;
        sf_command(nullptr, count_command, &count, sizeof count);
        for (int i = 0; i < count; ++i) {
            SF_FORMAT_INFO item{};
            item.format = i;
            if (sf_command(nullptr, item_command, &item, sizeof item) == 0 && item.format == type) {
                return true;
            }
        }
        return false;
    };
    return listed(SFC_GET_FORMAT_MAJOR_COUNT, SFC_GET_FORMAT_MAJOR, wanted & SF_FORMAT_TYPEMASK) &&
           listed(SFC_GET_FORMAT_SUBTYPE_COUNT, SFC_GET_FORMAT_SUBTYPE, wanted & SF_FORMAT_SUBMASK);
}

std::optional<int64_t> sound_file_max_frames(SoundFormat format, SampleEncoding encoding) {
    if (format != SoundFormat::wav) {
        return std::nullopt;
    }
    const uint64_t data_bytes = riff_max_bytes - 8 - wav_header_allowance_bytes;
    return static_cast<int64_t>(data_bytes /
                                static_cast<uint64_t>(channels * bytes_per_sample(encoding)));
}

struct SoundFileWriter::Library {
    explicit Library(ByteOutput& out) : file(out) {}
    ~Library() {
        if (sndfile != nullptr) {
            sf_close(sndfile);
        }
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    VirtualFile file;
    SNDFILE* sndfile = nullptr;
};

SoundFileWriter::SoundFileWriter(ByteOutput& out, const SoundFileSettings& settings,
                                 std::optional<int64_t> frames)
    : settings_(settings), frames_(frames) {
    const SoundFileSettings& s = settings_;
    const std::string title(sound_format_title(s.format));
    if (!sound_format_takes_rate(s.format, s.rate_hz)) {
        throw std::runtime_error("a " + title + " file's rate must be " +
                                 sound_format_rates(s.format) + ", not " +
                                 std::to_string(s.rate_hz));
    }
    if (!sound_format_takes_encoding(s.format, s.encoding)) {
        throw std::runtime_error("a " + title + " file does not keep samples so");
    }
    const std::optional<int64_t> most = sound_file_max_frames(s.format, s.encoding);
    if (frames_ && most && *frames_ > *most) {
        throw std::runtime_error("the render is too long for a " + title + " file (at most " +
                                 std::to_string(*most / s.rate_hz) + " seconds at " +
                                 std::to_string(s.rate_hz) + " Hz)");
    }
    if (!out.can_seek() && s.format == SoundFormat::wav && !frames_) {
        throw std::logic_error("a WAV stream needs its length up front");
    }

    library_ = std::make_unique<Library>(out);
    VirtualFile& file = library_->file;
    if (s.format == SoundFormat::mp3) {
        file.put_prefix(id3_tag(s.title, s.software));
    }
    SF_INFO info{};
    info.samplerate = s.rate_hz;
    info.channels = channels;
    info.format = library_format(s);
    library_->sndfile = sf_open_virtual(file.io(), SFM_WRITE, &info, &file);
    file.rethrow_error();
    if (library_->sndfile == nullptr) {
        throw library_error(s, nullptr);
    }
    SNDFILE* sndfile = library_->sndfile;
    if (s.format == SoundFormat::wav) {
        // The peak chunk would be completed at the end: a stream could not
        // carry it, and the file would then differ from the stream.
        sf_command(sndfile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    }
    if (s.format != SoundFormat::mp3) {
        if (!s.title.empty()) {
            sf_set_string(sndfile, SF_STR_TITLE, s.title.c_str());
        }
        if (!s.software.empty()) {
            sf_set_string(sndfile, SF_STR_SOFTWARE, s.software.c_str());
        }
    }
    if (s.format == SoundFormat::mp3 && !file.seekable()) {
        // A stream has no frame of gapless-playback details, and with it no
        // count of frames: readers then take the length from the stream's
        // size and its first frame's bit rate, which is right only when
        // every frame has it.
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(sndfile, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    if (s.quality && !sound_format_is_lossless(s.format)) {
        // The library's level runs the other way: 0 keeps the most.
        double level = 1.0 - std::clamp(*s.quality, 0.0, 1.0);
        sf_command(sndfile, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    if (sound_format_is_lossless(s.format)) {
        // The header now, so that a stream can be given its final values.
        // (An Ogg file's headers come with its first samples: asked for
        // sooner, libsndfile would write them twice.)
        sf_command(sndfile, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
    file.rethrow_error();
    if (sf_error(sndfile) != SF_ERR_NO_ERROR) {
        throw library_error(s, sndfile);
    }
    if (!file.seekable()) {
        if (frames_ && s.format == SoundFormat::wav) {
            complete_wav_header(file.held(), *frames_, channels * bytes_per_sample(s.encoding));
        } else if (frames_ && s.format == SoundFormat::flac) {
            complete_flac_header(file.held(), *frames_);
        }
        file.release();
        if (s.format == SoundFormat::mp3) {
            file.skip_next_write();  // the frame of gapless-playback details
        }
    }
}

SoundFileWriter::~SoundFileWriter() = default;

void SoundFileWriter::write(const int16_t* frames, int count) {
    if (finished_) {
        throw std::logic_error("frames written to a sound file after it was finished");
    }
    int64_t take = std::max(count, 0);
    if (frames_) {
        take = std::min(take, *frames_ - frames_written_);
    }
    for (int64_t done = 0; done < take;) {
        const int64_t step = std::min(block_frames, take - done);
        write_converted(frames + channels * done, step);
        done += step;
    }
}

void SoundFileWriter::finish() {
    if (finished_) {
        throw std::logic_error("a sound file finished twice");
    }
    if (frames_) {
        const std::vector<int16_t> silence(channels * block_frames, 0);
        while (frames_written_ < *frames_) {
            write_converted(silence.data(), std::min(block_frames, *frames_ - frames_written_));
        }
    }
    finished_ = true;
    SNDFILE* sndfile = library_->sndfile;
    library_->sndfile = nullptr;
    const int error = sf_close(sndfile);
    library_->file.rethrow_error();
    if (error != SF_ERR_NO_ERROR) {
        throw std::runtime_error("cannot write the " +
                                 std::string(sound_format_title(settings_.format)) +
                                 " file: " + sf_error_number(error));
    }
}

void SoundFileWriter::write_converted(const int16_t* frames, int64_t count) {
    SNDFILE* sndfile = library_->sndfile;
    const auto samples = static_cast<size_t>(channels * count);
    const double gain = settings_.gain;
    const bool scaled = gain != 1.0;
    // A sample that passes full scale is written at full scale, and counted.
    const auto fit = [this](double value, double low, double high) {
        if (value < low || value > high) {
            ++clipped_samples_;
            return std::clamp(value, low, high);
        }
        return value;
    };
    if (!sound_format_is_lossless(settings_.format) ||
        settings_.encoding == SampleEncoding::float32) {
        floats_.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
            const double value = frames[i] * gain / 32768.0;
            floats_[i] = static_cast<float>(scaled ? fit(value, -1.0, 1.0) : value);
        }
        check(sf_writef_float(sndfile, floats_.data(), count) == count);
    } else if (settings_.encoding == SampleEncoding::pcm24) {
        // libsndfile takes an int as 32 bits of which a 24-bit file keeps
        // the top 24.
        ints_.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
            const int32_t value =
                scaled ? static_cast<int32_t>(std::lround(
                             fit(std::round(frames[i] * gain * 256.0), -8388608.0, 8388607.0)))
                       : frames[i] * 256;
            ints_[i] = static_cast<int32_t>(static_cast<uint32_t>(value) << 8);
        }
        check(sf_writef_int(sndfile, ints_.data(), count) == count);
    } else if (scaled) {
        shorts_.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
            shorts_[i] = static_cast<int16_t>(
                std::lround(fit(std::round(frames[i] * gain), -32768.0, 32767.0)));
        }
        check(sf_writef_short(sndfile, shorts_.data(), count) == count);
    } else {
        check(sf_writef_short(sndfile, frames, count) == count);
    }
    frames_written_ += count;
}

void SoundFileWriter::check(bool written) {
    library_->file.rethrow_error();
    if (!written) {
        throw library_error(settings_, library_->sndfile);
    }
}

}  // namespace fmdeck
