#include "shell/mpris_service.h"

#include <fmdeck/fmdeck.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/song_player.h"
#include "platform/host/printable_name.h"
#include "platform/pc/pc_keys.h"

namespace fmdeck {

namespace {

constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* noTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr const char* trackPathPrefix = "/org/fmdeck/track/";
constexpr const char* failedError = "org.freedesktop.DBus.Error.Failed";
constexpr const char* notSupportedError = "org.freedesktop.DBus.Error.NotSupported";

// How far a seek from the bus may run the machine: as far as the library's.
constexpr double seekReachSeconds = FMDECK_SEEK_REACH_SECONDS;
// The bus's messages carried out at one poll at most; the rest wait for the
// next, so that a flood of them cannot hold the player up.
constexpr int messagesPerPoll = 64;
// A song's length is measured this many blocks of frames at a poll: 2.6
// seconds of the song, which take its timing alone under a millisecond
// (a five-minute song is measured in two seconds of playing).
constexpr int measureBlocksPerPoll = 32;
constexpr size_t measureBlockFrames = 4096;

constexpr double microsecondsPerSecond = 1e6;

// The reply to RequestName that says the name is ours.
constexpr uint32_t primaryOwner = 1;

int64_t microseconds(double seconds) {
    return std::llround(seconds * microsecondsPerSecond);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the desktop sees of the song that plays.
struct Track {
    uint32_t start = 0;  // the sequencer's count of song starts; 0: none plays
    std::string path;
    std::string id;  // its object path
    std::string title;
    std::string url;
};

// The properties whose changes are published, as last published.
struct Published {
    std::string playbackStatus;
    uint32_t trackStart = 0;
    std::string title;
    std::optional<int64_t> lengthMicroseconds;
    int volume = 0;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool songPlays = false;  // CanPlay, CanPause and CanSeek
};

// A song's length measured a slice at a time: the song as the host plays
// it, its passes or one pass, at the tempo setting of the moment.
struct LengthMeasure {
    uint32_t start = 0;
    int tempo = 0;
    int passes = 0;
    std::unique_ptr<SongPlayer> player;  // while it measures
    int64_t frames = 0;
    std::optional<int64_t> length;  // in chip frames, once measured
};

}  // namespace

struct MprisService::Bus {
    Bus(Deck& d, HostControls& c, bool r) : deck(d), controls(c), repeat(r) {}
    ~Bus() {
        if (bus != nullptr) {
            sd_bus_close_unref(bus);  // its slots, the tables and the name's, go with it
        }
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool songPlays() const { return !controls.status().songPath.empty(); }
    const Track& track();
    std::optional<int64_t> lengthMicroseconds();
    int appendMetadata(sd_bus_message* reply);
    void measure();
    Published current();
    void publish();
    // The name; the instance's own when another player holds it.
    void requestName(bool ofTheInstance);
    void nameReplied(bool owned);

    Deck& deck;
    HostControls& controls;
    bool repeat;
    sd_bus* bus = nullptr;
    bool askedForTheInstance = false;
    bool named = false;
    Track track_;
    LengthMeasure measure_;
    Published published_;
    uint64_t seeks_ = 0;
};

namespace {

using Bus = MprisService::Bus;

Bus& of(void* userdata) {
    return *static_cast<Bus*>(userdata);
}

// Methods.

int reply(sd_bus_message* message) {
    return sd_bus_reply_method_return(message, "");
}

int raise(sd_bus_message* message, void*, sd_bus_error*) {
    return reply(message);  // the window is the window system's to raise
}

int quit(sd_bus_message* message, void* userdata, sd_bus_error*) {
    type_quit_keys(of(userdata).deck.engine.machine.screen.keyboard);
    return reply(message);
}

int next(sd_bus_message* message, void* userdata, sd_bus_error*) {
    of(userdata).controls.hostKey({HostAction::nextSong});
    return reply(message);
}

int previous(sd_bus_message* message, void* userdata, sd_bus_error*) {
    of(userdata).controls.hostKey({HostAction::previousSong});
    return reply(message);
}

// Play, or pause: no change when it already is so, or when no song plays.
void setPaused(Bus& bus, bool paused) {
    if (bus.songPlays() && bus.controls.paused() != paused) {
        bus.controls.hostKey({HostAction::pause});
    }
}

int pause(sd_bus_message* message, void* userdata, sd_bus_error*) {
    setPaused(of(userdata), true);
    return reply(message);
}

int play(sd_bus_message* message, void* userdata, sd_bus_error*) {
    setPaused(of(userdata), false);
    return reply(message);
}

int playPause(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    Bus& bus = of(userdata);
    if (!bus.songPlays()) {
        return sd_bus_error_set(error, failedError, "no song plays");
    }
    setPaused(bus, !bus.controls.paused());
    return reply(message);
}

int stop(sd_bus_message* message, void* userdata, sd_bus_error*) {
    Bus& bus = of(userdata);
    setPaused(bus, true);
    bus.controls.seekTo(0, seekReachSeconds);
    return reply(message);
}

// To `seconds` of the song, or the error that says why not.
int seekTo(Bus& bus, double seconds, sd_bus_error* error) {
    if (!bus.controls.seekTo(seconds, seekReachSeconds)) {
        return sd_bus_error_setf(error, failedError,
                                 "the song cannot go there: farther than %d seconds of it "
                                 "from where it stands or from a point already played",
                                 FMDECK_SEEK_REACH_SECONDS);
    }
    return 0;
}

int seek(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    Bus& bus = of(userdata);
    int64_t offset = 0;
    if (const int r = sd_bus_message_read(message, "x", &offset); r < 0) {
        return r;
    }
    if (!bus.songPlays()) {
        return reply(message);
    }
    const double target = std::max(
        bus.controls.status().seconds + static_cast<double>(offset) / microsecondsPerSecond, 0.0);
    // A song with its passes ends at its length: a seek past it goes on to
    // the next song.
    const std::optional<int64_t> length = bus.lengthMicroseconds();
    if (bus.controls.status().passes > 0 && length &&
        target * microsecondsPerSecond >= static_cast<double>(*length)) {
        bus.controls.hostKey({HostAction::nextSong});
        return reply(message);
    }
    if (const int r = seekTo(bus, target, error); r < 0) {
        return r;
    }
    return reply(message);
}

int setPosition(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    Bus& bus = of(userdata);
    const char* trackId = nullptr;
    int64_t position = 0;
    if (const int r = sd_bus_message_read(message, "ox", &trackId, &position); r < 0) {
        return r;
    }
    // A position of another track than the one that plays is stale, one
    // outside the track is none: both are passed over.
    const std::optional<int64_t> length = bus.lengthMicroseconds();
    if (!bus.songPlays() || bus.track().id != trackId || position < 0 ||
        (length && position > *length)) {
        return reply(message);
    }
    if (const int r = seekTo(bus, static_cast<double>(position) / microsecondsPerSecond, error);
        r < 0) {
        return r;
    }
    return reply(message);
}

int openUri(sd_bus_message*, void*, sd_bus_error* error) {
    return sd_bus_error_set(error, notSupportedError, "fmdeck opens no URIs");
}

// Properties, read when asked and when their change is published.
int getProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                void* userdata, sd_bus_error*) {
    Bus& bus = of(userdata);
    const std::string_view name = property;
    const auto yesOrNo = [reply](bool value) {
        return sd_bus_message_append(reply, "b", static_cast<int>(value));
    };
    if (name == "CanQuit" || name == "CanControl") {
        return yesOrNo(true);
    }
    if (name == "CanRaise" || name == "HasTrackList") {
        return yesOrNo(false);
    }
    if (name == "Identity" || name == "DesktopEntry") {
        return sd_bus_message_append(reply, "s", "fmdeck");  // the desktop entry's name
    }
    if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") {
        return sd_bus_message_append(reply, "as", 0);
    }
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") {
        return sd_bus_message_append(reply, "d", 1.0);
    }
    if (name == "Volume") {
        return sd_bus_message_append(reply, "d", bus.deck.engine.settings.masterVol / 100.0);
    }
    if (name == "Position") {
        const int64_t at = bus.songPlays() ? microseconds(bus.controls.status().seconds) : 0;
        return sd_bus_message_append(reply, "x", at);
    }
    if (name == "Metadata") {
        return bus.appendMetadata(reply);
    }
    const Published now = bus.current();
    if (name == "PlaybackStatus") {
        return sd_bus_message_append(reply, "s", now.playbackStatus.c_str());
    }
    if (name == "CanGoNext") {
        return yesOrNo(now.canGoNext);
    }
    if (name == "CanGoPrevious") {
        return yesOrNo(now.canGoPrevious);
    }
    return yesOrNo(now.songPlays);  // CanPlay, CanPause, CanSeek
}

// The master volume, moved in the program's own steps to the one nearest
// the value asked, as many presses of Up or Down would move it.
int setVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata,
              sd_bus_error* error) {
    Bus& bus = of(userdata);
    double asked = 0;
    if (const int r = sd_bus_message_read(value, "d", &asked); r < 0) {
        return r;
    }
    if (std::isnan(asked)) {
        return sd_bus_error_set(error, failedError, "the volume is not a number");
    }
    if (!bus.controls.status().browserEntry.empty()) {
        return sd_bus_error_set(error, failedError,
                                "the file browser is open: the volume changes on the player "
                                "screen");
    }
    Engine& engine = bus.deck.engine;
    const double percent = std::clamp(asked, 0.0, 1.0) * 100;
    const int steps =
        static_cast<int>(std::lround((percent - engine.settings.masterVol) / masterVolStep));
    for (int i = 0; i < steps; ++i) {
        engine.control.raiseMasterVol();
    }
    for (int i = 0; i > steps; --i) {
        engine.control.lowerMasterVol();
    }
    return 0;
}

constexpr uint64_t constant = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr uint64_t changing = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

const sd_bus_vtable rootTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", raise, 0),
    SD_BUS_METHOD("Quit", "", "", quit, 0),
    SD_BUS_PROPERTY("CanQuit", "b", getProperty, 0, constant),
    SD_BUS_PROPERTY("CanRaise", "b", getProperty, 0, constant),
    SD_BUS_PROPERTY("HasTrackList", "b", getProperty, 0, constant),
    SD_BUS_PROPERTY("Identity", "s", getProperty, 0, constant),
    SD_BUS_PROPERTY("DesktopEntry", "s", getProperty, 0, constant),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", getProperty, 0, constant),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", getProperty, 0, constant),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable playerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", next, 0),
    SD_BUS_METHOD("Previous", "", "", previous, 0),
    SD_BUS_METHOD("Pause", "", "", pause, 0),
    SD_BUS_METHOD("PlayPause", "", "", playPause, 0),
    SD_BUS_METHOD("Stop", "", "", stop, 0),
    SD_BUS_METHOD("Play", "", "", play, 0),
    SD_BUS_METHOD("Seek", "x", "", seek, 0),
    SD_BUS_METHOD("SetPosition", "ox", "", setPosition, 0),
    SD_BUS_METHOD("OpenUri", "s", "", openUri, 0),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", getProperty, 0, changing),
    SD_BUS_PROPERTY("Rate", "d", getProperty, 0, constant),
    SD_BUS_PROPERTY("Metadata", "a{sv}", getProperty, 0, changing),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", getProperty, setVolume, 0, changing),
    SD_BUS_PROPERTY("Position", "x", getProperty, 0, 0),  // read when wanted, never published
    SD_BUS_PROPERTY("MinimumRate", "d", getProperty, 0, constant),
    SD_BUS_PROPERTY("MaximumRate", "d", getProperty, 0, constant),
    SD_BUS_PROPERTY("CanGoNext", "b", getProperty, 0, changing),
    SD_BUS_PROPERTY("CanGoPrevious", "b", getProperty, 0, changing),
    SD_BUS_PROPERTY("CanPlay", "b", getProperty, 0, changing),
    SD_BUS_PROPERTY("CanPause", "b", getProperty, 0, changing),
    SD_BUS_PROPERTY("CanSeek", "b", getProperty, 0, changing),
    SD_BUS_PROPERTY("CanControl", "b", getProperty, 0, constant),
    SD_BUS_VTABLE_END,
};

int nameReply(sd_bus_message* message, void* userdata, sd_bus_error*) {
    uint32_t result = 0;
    const bool owned = sd_bus_message_is_method_error(message, nullptr) == 0 &&
                       sd_bus_message_read(message, "u", &result) >= 0 && result == primaryOwner;
    of(userdata).nameReplied(owned);
    return 0;
}

}  // namespace

const Track& MprisService::Bus::track() {
    const HostStatus status = controls.status();
    const uint32_t start = status.songPath.empty() ? 0 : deck.engine.sequencer.songStarts();
    if (start != track_.start || status.songPath != track_.path) {
        track_ = Track{};
        track_.start = start;
        track_.path = status.songPath;
        if (start != 0) {
            track_.id = trackPathPrefix + std::to_string(start);
            track_.title =
                status.songTitle.empty() ? utf8_name(baseName(status.songPath)) : status.songTitle;
            std::error_code failed;
            const std::filesystem::path absolute =
                std::filesystem::absolute(status.songPath, failed);
            track_.url = fileUrl(failed ? status.songPath : absolute.lexically_normal().string());
        }
    }
    return track_;
}

// The song's title, file and length, each under its xesam or mpris key.
int MprisService::Bus::appendMetadata(sd_bus_message* reply) {
    if (const int r = sd_bus_message_open_container(reply, 'a', "{sv}"); r < 0) {
        return r;
    }
    const Track& playing = track();
    if (playing.start == 0) {
        if (const int r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", noTrack);
            r < 0) {
            return r;
        }
        return sd_bus_message_close_container(reply);
    }
    if (const int r = sd_bus_message_append(
            reply, "{sv}{sv}{sv}", "mpris:trackid", "o", playing.id.c_str(), "xesam:title", "s",
            playing.title.c_str(), "xesam:url", "s", playing.url.c_str());
        r < 0) {
        return r;
    }
    if (const std::optional<int64_t> length = lengthMicroseconds()) {
        if (const int r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x", *length);
            r < 0) {
            return r;
        }
    }
    return sd_bus_message_close_container(reply);
}

std::optional<int64_t> MprisService::Bus::lengthMicroseconds() {
    const Track& playing = track();
    if (playing.start == 0 || measure_.start != playing.start || !measure_.length) {
        return std::nullopt;
    }
    return std::llround(static_cast<double>(*measure_.length) * microsecondsPerSecond /
                        chip_frames_per_second);
}

// A slice of the measure of the song that plays, begun anew when another
// song starts or the tempo setting or the passes change.
void MprisService::Bus::measure() {
    const Track& playing = track();
    const int tempo = deck.engine.settings.accelTempo;
    const int passes = std::max(controls.status().passes, 1);
    if (playing.start != measure_.start || tempo != measure_.tempo || passes != measure_.passes) {
        measure_ = LengthMeasure{playing.start, tempo, passes, nullptr, 0, std::nullopt};
        if (playing.start == 0) {
            return;
        }
        auto player = std::make_unique<SongPlayer>(SongPlayer::TimingOnly{});
        std::error_code failed;
        const std::filesystem::path absolute = std::filesystem::absolute(playing.path, failed);
        if (player->load(failed ? playing.path : absolute.string()) != LoadResult::loaded ||
            !player->setTempo(tempo)) {
            return;  // the length stays unknown
        }
        player->setPasses(passes);
        measure_.player = std::move(player);
    }
    if (!measure_.player) {
        return;
    }
    std::vector<int16_t> scratch(2 * measureBlockFrames);
    for (int block = 0; block < measureBlocksPerPoll; ++block) {
        if (measure_.frames >= measureLimitFrames) {
            measure_.player.reset();  // longer than can be told
            return;
        }
        const size_t got = measure_.player->renderChipFrames(scratch.data(), measureBlockFrames);
        measure_.frames += static_cast<int64_t>(got);
        if (got == 0) {
            measure_.length = measure_.frames;
            measure_.player.reset();
            return;
        }
    }
}

Published MprisService::Bus::current() {
    const HostStatus status = controls.status();
    Published now;
    const bool plays = !status.songPath.empty();
    now.playbackStatus = !plays ? "Stopped" : status.paused ? "Paused" : "Playing";
    now.trackStart = track().start;
    now.title = track_.title;
    now.lengthMicroseconds = lengthMicroseconds();
    now.volume = deck.engine.settings.masterVol;
    // After the queue's last song comes the first again only when it
    // repeats; after a song of the browser's, the queue's next.
    now.canGoNext = status.queueSize > 0 && (repeat || status.queuePosition == 0 ||
                                             status.queuePosition < status.queueSize);
    now.canGoPrevious = status.queueSize > 0;
    now.songPlays = plays;
    return now;
}

// PropertiesChanged with every property that changed since the last time,
// and Seeked when a seek moved the song that still plays.
void MprisService::Bus::publish() {
    const Published now = current();
    std::vector<const char*> changed;
    if (now.playbackStatus != published_.playbackStatus) {
        changed.push_back("PlaybackStatus");
    }
    if (now.trackStart != published_.trackStart || now.title != published_.title ||
        now.lengthMicroseconds != published_.lengthMicroseconds) {
        changed.push_back("Metadata");
    }
    if (now.volume != published_.volume) {
        changed.push_back("Volume");
    }
    if (now.canGoNext != published_.canGoNext) {
        changed.push_back("CanGoNext");
    }
    if (now.canGoPrevious != published_.canGoPrevious) {
        changed.push_back("CanGoPrevious");
    }
    if (now.songPlays != published_.songPlays) {
        changed.insert(changed.end(), {"CanPlay", "CanPause", "CanSeek"});
    }
    if (!changed.empty()) {
        changed.push_back(nullptr);
        sd_bus_emit_properties_changed_strv(bus, objectPath, playerInterface,
                                            const_cast<char**>(changed.data()));
    }
    const uint64_t seeks = controls.seekCount();
    if (seeks != seeks_ && now.trackStart == published_.trackStart && now.songPlays) {
        sd_bus_emit_signal(bus, objectPath, playerInterface, "Seeked", "x",
                           microseconds(controls.status().seconds));
    }
    seeks_ = seeks;
    published_ = now;
}

void MprisService::Bus::requestName(bool ofTheInstance) {
    askedForTheInstance = ofTheInstance;
    const std::string name =
        ofTheInstance ? std::string(busName) + ".instance" + std::to_string(::getpid()) : busName;
    sd_bus_request_name_async(bus, nullptr, name.c_str(), 0, nameReply, this);
}

// Once the name is ours, what changes from then on is published.
void MprisService::Bus::nameReplied(bool owned) {
    if (owned) {
        named = true;
        published_ = current();
        seeks_ = controls.seekCount();
    } else if (!askedForTheInstance) {
        requestName(true);
    }
}

MprisService::MprisService(Deck& deck, HostControls& controls, bool repeat)
    : bus_(std::make_unique<Bus>(deck, controls, repeat)) {
    Bus& b = *bus_;
    if (sd_bus_open_user(&b.bus) < 0) {
        b.bus = nullptr;
        bus_.reset();
        return;  // no session bus: no desktop to tell
    }
    if (sd_bus_add_object_vtable(b.bus, nullptr, objectPath, rootInterface, rootTable, &b) < 0 ||
        sd_bus_add_object_vtable(b.bus, nullptr, objectPath, playerInterface, playerTable, &b) <
            0) {
        bus_.reset();
        return;
    }
    b.requestName(false);
}

MprisService::~MprisService() = default;

int MprisService::fd() const {
    return bus_ ? sd_bus_get_fd(bus_->bus) : -1;
}

void MprisService::serve() {
    if (!bus_) {
        return;
    }
    for (int message = 0; message < messagesPerPoll; ++message) {
        const int r = sd_bus_process(bus_->bus, nullptr);
        if (r < 0) {
            bus_.reset();  // the bus went away
            return;
        }
        if (r == 0) {
            break;
        }
    }
    bus_->measure();
    if (bus_->named) {
        bus_->publish();
    }
}

std::string fileUrl(std::string_view absolutePath) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    constexpr std::string_view kept = "/-._~";
    std::string url = "file://";
    for (const char c : absolutePath) {
        const auto byte = static_cast<uint8_t>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            kept.find(c) != std::string_view::npos) {
            url += c;
        } else {
            url += '%';
            url += hex[byte >> 4];
            url += hex[byte & 0xF];
        }
    }
    return url;
}

}  // namespace fmdeck
