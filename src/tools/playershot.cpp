// Pictures of the player screen as PNG files: the idle screen that the
// program shows before any song, and, with a song, the screen after the song
// has played for a while (the song renders offline up to that moment, with
// the screen on the render's engine, then the screen is refreshed once, as
// the main loop would).
//
//   playershot --idle IDLE.png
//   playershot [--idle IDLE.png] --playing PLAYING.png [--seconds S] [--bars]
//              SONG.sop
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include <vector>

#include "engine/song_player.h"
#include "platform/host/snapshot.h"
#include "platform/pc/sound_chip.h"
#include "ui/program_screen.h"

int main(int argc, char** argv) {
    using namespace fmdeck;
    CLI::App app{"Writes pictures of fmdeck's player screen."};
    std::string idle_path;
    std::string playing_path;
    std::string song_path;
    double seconds = 8.0;
    bool bars = false;
    app.add_option("--idle", idle_path, "write the idle screen to this PNG file");
    app.add_option("--playing", playing_path,
                   "write the screen of the song playing to this PNG file");
    app.add_option("--seconds", seconds, "how long the song plays before the picture")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    app.add_flag("--bars", bars, "plain level meters instead of the pan meters");
    app.add_option("song", song_path, "the SOP song to play");
    CLI11_PARSE(app, argc, argv);
    if (!playing_path.empty() && song_path.empty()) {
        std::fprintf(stderr, "playershot: --playing needs a song\n");
        return 2;
    }
    if (idle_path.empty() && playing_path.empty()) {
        std::fprintf(stderr, "playershot: nothing to do: give --idle or --playing\n");
        return 2;
    }

    SongPlayer player(chip_frames_per_second);
    ProgramScreen screen(player.engine());
    if (screen.video.shadowAlloc() == 0) {
        std::fprintf(stderr, "playershot: out of memory\n");
        return 1;
    }
    screen.video.screenInit();
    screen.video.fontUploadBuiltin();
    screen.playerScreen.drawPlayerFrame(playerFrameX, playerFrameY);
    screen.video.screenFlush();
    const auto shoot = [&player](const std::string& path) {
        const std::string error = write_snapshot(player.engine().machine.screen.vga, path);
        if (!error.empty()) {
            std::fprintf(stderr, "playershot: %s\n", error.c_str());
        }
        return error.empty();
    };
    if (!idle_path.empty() && !shoot(idle_path)) {
        return 1;
    }
    if (playing_path.empty()) {
        return 0;
    }

    player.engine().settings.meterByPan = bars ? 0 : 1;
    if (player.load(song_path) != LoadResult::loaded) {
        std::fprintf(stderr, "playershot: %s did not load\n", song_path.c_str());
        return 1;
    }
    player.setLengthFrames(static_cast<int64_t>(seconds * chip_frames_per_second));
    std::vector<int16_t> discard(2 * 4096);
    while (player.render(discard.data(), 4096) > 0) {
    }
    screen.playerScreen.refreshPlayerScreen(playerFrameX, playerFrameY);
    return shoot(playing_path) ? 0 : 1;
}
