/*
 * Renders a collection of songs to sound files on several threads and reports each song as it
 * ends. The songs are listed with their outputs first, and clashes are settled there, before a
 * thread starts. Each job then takes the next song from a shared order, waits for its share of the
 * memory budget, renders and leaves an outcome in a list under a mutex. The foreground empties
 * that list at short intervals, prints the lines, draws the progress bar and watches for signals.
 * With ReplayGain, the job that ends a folder's last song also writes the album gain into that
 * folder's files.
 */
#include "shell/collection_render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/host/gain_tags.h"
#include "platform/host/host_output.h"
#include "platform/host/loudness.h"
#include "platform/host/output_files.h"
#include "platform/host/printable_name.h"
#include "platform/host/signal_watch.h"
#include "shell/command_line.h"
#include "shell/json_text.h"
#include "shell/memory_budget.h"
#include "shell/progress_bar.h"
#include "shell/render_job.h"
#include "shell/song_search.h"
#include "shell/song_source.h"

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

// How often the foreground looks at the jobs (and at the signals).
constexpr std::chrono::milliseconds lookInterval{50};
// After a signal, how long the jobs get to stop and remove their
// temporaries before the process ends regardless (one stuck on a FIFO that
// nothing reads would hold it for ever).
constexpr std::chrono::milliseconds windDownLimit{3000};

// Keeps the song's place below the searched folder and changes only the last extension: for a
// format named wav, `out` and `sub/v1.2.sop` give `out/sub/v1.2.wav`.
fs::path outputFor(const std::string& folder, const fs::path& relative, SoundFormat format) {
    fs::path output = fs::path(folder) / relative;
    output.replace_extension("." + std::string(sound_format_name(format)));
    return output;
}

// json() uses the first three values as indexes into its table of names, so their order must match
// that table.
enum class Result : uint8_t { rendered, skipped, failed, cancelled, album };

// What became of one song: for a song rendered, its length, title and what
// the user should know of it; for one skipped or failed, why.
struct Outcome {
    // renderOne and tagAlbum fill this struct by position, so a field added or moved here has to
    // be matched in both.
    Result result = Result::failed;
    std::string song;
    std::string output;
    std::string why;
    double seconds = 0;
    std::string title;  // UTF-8
    std::vector<std::string> notes;
    // With ReplayGain: a song's measure and gain; an album's gain, and its
    // songs counted in `seconds`' stead.
    std::shared_ptr<const LoudnessMeter> loudness;
    std::optional<ReplayGain> replayGain;
    size_t albumSongs = 0;

    std::string line() const {
        switch (result) {
            case Result::rendered: {
                std::string text = "rendered " + quoted_name(song) + " as " + quoted_name(output) +
                                   " (" + minutesAndSeconds(seconds) + ")";
                // The first note follows the length after a comma, and later ones are set apart by
                // semicolons, as a note may hold commas itself.
                for (size_t i = 0; i < notes.size(); ++i) {
                    text += (i == 0 ? ", " : "; ") + notes[i];
                }
                return text;
            }
            case Result::skipped:
                return "skipped " + quoted_name(song) + ": " + why;
            case Result::album: {
                char gain[96];
                // An outcome keeps the result `album` only when its gain is set, since tagAlbum
                // turns a silent album into a failure; the gain can be read here without a test.
                // The sign is written for a positive gain too: 1.5 gives +1.50.
                std::snprintf(gain, sizeof gain, "album ReplayGain %+.2f dB, peak %.6f",
                              replayGain->gain_db, replayGain->peak);
                return gain + std::string(" of the ") + std::to_string(albumSongs) +
                       (albumSongs == 1 ? " song in " : " songs in ") + quoted_name(output);
            }
            default:
                return "failed " + quoted_name(song) + ": " + why;
        }
    }
    std::string gainJson() const {
        if (!replayGain) {
            return "null";
        }
        char text[96];
        std::snprintf(text, sizeof text, "{\"gain_db\":%.2f,\"peak\":%.6f}", replayGain->gain_db,
                      replayGain->peak);
        return text;
    }
    std::string json() const {
        if (result == Result::album) {
            return "{\"album\":" + jsonString(output) + ",\"songs\":" + std::to_string(albumSongs) +
                   ",\"replaygain\":" + gainJson() + "}";
        }
        // Indexed by Result. An album has returned above, and a cancelled song is dropped by
        // Report::print before it gets here.
        static constexpr const char* results[] = {"rendered", "skipped", "failed"};
        std::string text = "{\"song\":" + jsonString(song) + ",\"result\":\"" +
                           results[static_cast<size_t>(result)] + "\"" +
                           ",\"output\":" + (output.empty() ? "null" : jsonString(output));
        if (result == Result::rendered) {
            char length[32];
            std::snprintf(length, sizeof length, "%.6f", seconds);
            text += ",\"seconds\":" + std::string(length) + ",\"title\":" + jsonString(title) +
                    ",\"notes\":[";
            for (size_t i = 0; i < notes.size(); ++i) {
                text += (i == 0 ? "" : ",") + jsonString(notes[i]);
            }
            text += "]";
            // The key is there only when the song was measured. A measured song without a gain has
            // it as null, so a reader can tell the two cases apart.
            if (loudness) {
                text += ",\"replaygain\":" + gainJson();
            }
        } else {
            text += ",\"reason\":" + jsonString(why);
        }
        return text + "}";
    }
};

// The songs' sizes, 0 for one that cannot be sized.
std::vector<uintmax_t> sizesOf(const std::vector<CollectionSong>& songs) {
    std::vector<uintmax_t> sizes;
    for (const CollectionSong& song : songs) {
        std::error_code error;
        // The form with an error code does not throw, so a song that has vanished cannot stop the
        // whole run here; with size 0 it goes to the end of the order.
        const uintmax_t size = fs::file_size(song.song, error);
        sizes.push_back(error ? 0 : size);
    }
    return sizes;
}

// The order the jobs take the songs in: the largest files first, as songs
// with more events tend to last longer, so that the last job to end does
// not start a long song when the others are done.
std::vector<size_t> largestFirst(const std::vector<uintmax_t>& sizes) {
    std::vector<size_t> order(sizes.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Sizes {10, 50, 0, 50} give the order {1, 3, 0, 2}: the sort is stable, so songs of equal
    // size keep the order they were found in.
    std::stable_sort(order.begin(), order.end(),
                     [&sizes](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

// The folder whose files are an album.
std::string albumOf(const std::string& output) {
    // `out/a/x.wav` belongs to the album `out/a`; a bare file name belongs to the album with the
    // empty name.
    return fs::path(output).parent_path().string();
}

// How far a job has come with its song: the share done, and the seconds
// of sound made.
struct Progress {
    // Written by one job and read by the foreground. The two are only shown, and no other data
    // depends on them, so relaxed access is enough.
    std::atomic<double> share{0};
    std::atomic<double> seconds{0};
};

// What the jobs share with the foreground.
struct Run {
    Run(const CollectionRequest& asked, std::vector<CollectionSong> found, int workers)
        : request(asked),
          songs(std::move(found)),
          sizes(sizesOf(this->songs)),
          order(largestFirst(sizes)),
          memory(asked.memoryBytes),
          jobs(static_cast<size_t>(workers)) {
        // Counted before a job starts, so that no album can seem complete early. Songs with a
        // problem are counted as well when they have an output, because they pass through a job
        // too and are taken off again there.
        if (request.settings.replayGain) {
            for (const CollectionSong& song : songs) {
                if (!song.output.empty()) {
                    ++albums[albumOf(song.output)].remaining;
                }
            }
        }
    }

    // The members are initialized in this order: `sizes` reads `songs`, and `order` reads `sizes`.
    // Moving one above what it is made from would read a member not yet built. The request is held
    // by reference and has to outlive the jobs.
    const CollectionRequest& request;
    const std::vector<CollectionSong> songs;
    const std::vector<uintmax_t> sizes;
    const std::vector<size_t> order;
    MemoryBudget memory;
    // The next position in `order`. Each fetch_add gives a position to one job only; the value
    // runs past the end as the jobs find nothing left.
    std::atomic<size_t> next{0};
    std::atomic<bool> cancel{false};
    // The jobs that have not ended yet; the foreground leaves its loop when this is 0.
    std::atomic<int> working{0};
    // How far each job has come with its song.
    std::vector<Progress> jobs;

    std::mutex mutex;  // guards what follows
    std::vector<Outcome> finished;
    size_t ended = 0;
    double endedSeconds = 0;  // the sound of the songs ended
    // With ReplayGain, each output folder's songs still to end, and those
    // rendered with their measures: when the last has ended, the folder's
    // files get its album gain.
    struct Album {
        size_t remaining = 0;
        std::vector<std::pair<std::string, std::shared_ptr<const LoudnessMeter>>> rendered;
    };
    std::map<std::string, Album> albums;
};

// The album's gain in each of its files: each rewritten through a
// temporary beside it, with its track gain and the album's.
Outcome tagAlbum(const std::string& folder, const Run::Album& album, SoundFormat format) {
    // Borrowed pointers: the album's shared pointers keep the meters alive during this call.
    std::vector<const LoudnessMeter*> meters;
    for (const auto& [output, meter] : album.rendered) {
        meters.push_back(meter.get());
    }
    Outcome outcome{Result::album,        folder, folder, "", 0, {}, {}, nullptr, std::nullopt,
                    album.rendered.size()};
    // One gain for the folder, made from the measures of its rendered songs together and not as a
    // mean of their own gains.
    outcome.replayGain =
        replayGainOf(LoudnessMeter::loudness_of(meters), LoudnessMeter::peak_of(meters));
    if (!outcome.replayGain) {
        outcome.result = Result::failed;
        outcome.why = "the album is silent: no ReplayGain";
        return outcome;
    }
    try {
        for (const auto& [output, meter] : album.rendered) {
            // Each file has its own set of outputs and is committed by itself, so when one fails,
            // the files before it already have their album gain.
            OutputFiles files;
            OutputFile& copy = files.open(output, OntoTerminal::refused);
            std::ifstream in(output, std::ios::binary);
            std::vector<char> buffer(64 * 1024);
            // A read that reaches the end fails but may still have brought bytes, so gcount
            // decides. A file of 100000 bytes comes as 65536, then 34464, and then 0 ends the
            // loop.
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
                   in.gcount() > 0) {
                copy.write(buffer.data(), static_cast<size_t>(in.gcount()));
            }
            if (in.bad()) {
                throw std::runtime_error("cannot read " + quoted_name(output));
            }
            // The tags go into the copy before the commit, so the file under the final name does
            // not appear without them.
            write_gain_tags(copy.file_descriptor(), format,
                            {replayGainOf(meter->loudness(), meter->peak()), outcome.replayGain});
            files.commit();
        }
    } catch (const std::exception& e) {
        outcome.result = Result::failed;
        outcome.why = std::string("the album gain: ") + e.what();
    }
    return outcome;
}

// What the user should know of a song rendered.
std::vector<std::string> renderNotes(const RenderPlan& plan, const RenderReport& report) {
    std::vector<std::string> notes = plan.warnings;
    if (report.silentSong) {
        notes.push_back("silent: the song has no events");
    }
    if (report.outcome.stoodStill) {
        notes.push_back("the song stands still at tick " +
                        std::to_string(report.outcome.stillAtTick));
    }
    if (report.clippedSamples > 0) {
        notes.push_back(std::to_string(report.clippedSamples) + " samples clipped");
    }
    return notes;
}

Outcome renderOne(Run& run, const CollectionSong& s, Progress& progress) {
    // Starts as a failure with the song's own problem as the reason. Only a render that returns
    // changes it to `rendered`, so an exception before that has no more to do than fill in the
    // reason.
    Outcome outcome{Result::failed, s.song,       s.output, s.problem, 0, {}, {},
                    nullptr,        std::nullopt, 0};
    if (!s.problem.empty()) {
        return outcome;
    }
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is missing also counts as an
    // existing output and is not replaced without --force.
    if (!run.request.force && fs::exists(fs::symlink_status(s.output, error))) {
        outcome.result = Result::skipped;
        outcome.why = quoted_name(s.output) + " exists (--force replaces it)";
        return outcome;
    }
    const RenderSettings& settings = run.request.settings;
    try {
        // Reading and planning come before a folder is made or an output opened, so a song that
        // cannot be read or planned leaves nothing on the disk.
        const SongSource song(s.song);
        const RenderPlan plan = planRender(settings, song);
        if (const fs::path folder = fs::path(s.output).parent_path(); !folder.empty()) {
            make_output_folders(folder.string());  // links in DIR by the outputs' rule
        }
        OutputFiles outputs;
        OutputFile& audio = outputs.open(s.output, OntoTerminal::refused);
        std::vector<OutputFile*> stems;
        if (!s.stems.empty()) {
            make_output_folders(s.stems);
            // Opened in the plan's order, so that stems[i] is the file for plan.stems[i]. The
            // pointers refer to files held by `outputs`, which has to live until the render is
            // over.
            for (const StemTrack& stem : plan.stems) {
                stems.push_back(&outputs.open((fs::path(s.stems) / stem.fileName).string(),
                                              OntoTerminal::refused));
            }
        }
        const RenderReport report = renderSong(
            settings, plan, song, {outputs, &audio, nullptr, nullptr, stems},
            [&progress](double done, double seconds) {
                // Called during the render on this job's thread; the foreground picks the values
                // up at its next look.
                progress.share.store(done, std::memory_order_relaxed);
                progress.seconds.store(seconds, std::memory_order_relaxed);
            },
            &run.cancel);
        outcome.result = Result::rendered;
        // Frames over the rate give seconds: 441000 frames at 44100 Hz are 10 seconds.
        outcome.seconds = static_cast<double>(report.frames) / settings.rateHz();
        outcome.title = report.title;
        outcome.notes = renderNotes(plan, report);
        if (settings.replayGain) {
            outcome.loudness = report.loudness;
            outcome.replayGain = report.replayGain;
            outcome.notes.push_back(replayGainText(report));
        }
        if (!s.stems.empty()) {
            outcome.notes.push_back(std::to_string(plan.stems.size()) +
                                    (plan.stems.size() == 1 ? " stem in " : " stems in ") +
                                    quoted_name(s.stems));
        }
        for (const std::string& notice : outputs.notices()) {
            outcome.notes.push_back(notice);
        }
    } catch (const RenderCancelled&) {
        // Caught apart from the errors, so that a song stopped by a signal is not reported as
        // failed.
        outcome.result = Result::cancelled;
    } catch (const std::exception& e) {
        outcome.why = e.what();
    }
    return outcome;
}

// One job's thread: takes songs until none is left or the run is cancelled. `slot` is its own
// entry in `run.jobs`, which no other job writes.
void work(Run& run, size_t slot) {
    for (;;) {
        const size_t next = run.next.fetch_add(1);
        if (next >= run.songs.size() || run.cancel.load()) {
            break;
        }
        // `next` counts places in the order, not songs: with the order {1, 3, 0, 2} the first job
        // to ask gets song 1.
        const size_t index = run.order[next];
        const uint64_t memory = renderMemoryBytes(run.sizes[index]);
        // Holds the job back while the other renders use up the budget. The cancel flag is passed
        // along so that a waiting job can be ended as well; then there is nothing to give back.
        if (!run.memory.take(memory, run.cancel)) {
            break;
        }
        Progress& progress = run.jobs[slot];
        const CollectionSong& song = run.songs[index];
        Outcome outcome = renderOne(run, song, progress);
        run.memory.giveBack(memory);
        std::optional<std::pair<std::string, Run::Album>> albumDone;
        {
            // The job's own progress is cleared and the ended song counted under one lock, which
            // the foreground also holds while it adds up. Otherwise a song could be counted twice
            // or drop out for a moment, and the bar would jump.
            const std::lock_guard<std::mutex> hold(run.mutex);
            progress.share.store(0, std::memory_order_relaxed);
            progress.seconds.store(0, std::memory_order_relaxed);
            run.endedSeconds += outcome.seconds;
            // Without ReplayGain the map is empty and nothing is found. A cancelled song is not
            // taken off, so its album is never completed and gets no gain from only some of its
            // songs.
            if (const auto album = run.albums.find(albumOf(song.output));
                album != run.albums.end() && outcome.result != Result::cancelled) {
                if (outcome.result == Result::rendered && outcome.loudness) {
                    album->second.rendered.emplace_back(song.output, outcome.loudness);
                }
                // The job that takes the count to 0 gets the album, and so exactly one job tags
                // it. Skipped and failed songs are taken off too but add no measure; if none was
                // rendered there is nothing to tag.
                if (--album->second.remaining == 0 && !album->second.rendered.empty()) {
                    // Moved out of the map so that the files can be rewritten after the lock is
                    // released.
                    albumDone.emplace(album->first, std::move(album->second));
                    run.albums.erase(album);
                }
            }
            run.finished.push_back(std::move(outcome));
            ++run.ended;
        }
        if (albumDone) {
            // Done without the lock, as rewriting a folder's files would hold up the other jobs
            // and the foreground. The last song's outcome is already in the list, so the album's
            // line comes after it.
            Outcome album =
                tagAlbum(albumDone->first, albumDone->second, run.request.settings.file.format);
            const std::lock_guard<std::mutex> hold(run.mutex);
            run.finished.push_back(std::move(album));
        }
    }
    // Has to be the job's last step: the foreground takes 0 to mean that all outcomes are in the
    // list.
    run.working.fetch_sub(1);
}

// The foreground's side: the lines (or JSON objects) as the jobs end, under
// a progress bar, and the summary.
class Report {
public:
    Report(const CollectionRequest& request, std::ostream& out, std::ostream& err, bool progress,
           size_t songs)
        : out_(out),
          err_(err),
          quiet_(request.quiet),
          json_(request.json),
          progress_(progress && !request.quiet),
          songs_(songs) {}

    // Counts first and then decides what to show, so that the summary and the exit code are right
    // when --quiet hides the line. Failures are shown even then.
    void print(const Outcome& outcome) {
        switch (outcome.result) {
            case Result::rendered:
                ++rendered_;
                break;
            case Result::skipped:
                ++skipped_;
                break;
            case Result::failed:
                ++failed_;
                break;
            case Result::cancelled:
                // Neither counted nor printed: after a signal such a song is among those the
                // summary calls not done.
                return;
            case Result::album:
                break;
        }
        if (quiet_ && outcome.result != Result::failed) {
            return;
        }
        // The bar and the lines may share one terminal, so the bar is ended before a line is
        // written and then drawn again with the last values.
        const bool drawn = bar_.has_value();
        bar_.reset();
        out_ << (json_ ? outcome.json() : outcome.line()) << '\n' << std::flush;
        if (drawn) {
            show(lastShare_, lastSeconds_);
        }
    }
    void show(double share, double seconds) {
        // Kept so that print() can bring the bar back between two looks of the foreground.
        lastShare_ = share;
        lastSeconds_ = seconds;
        if (!progress_) {
            return;
        }
        const std::string label = std::to_string(rendered_ + skipped_ + failed_) + " of " +
                                  std::to_string(songs_) + " songs";
        // A bar's label is fixed when it is made, so a new count, such as 4 of 12 after 3 of 12,
        // needs a new bar.
        if (!bar_ || label != barLabel_) {
            bar_.reset();
            // The bar keeps a function that refers to this report, so the report must stay where
            // it is while a bar exists.
            bar_.emplace(err_, "fmdeck: ", label, terminal_columns(2),
                         [this] { return elapsed(); });
            barLabel_ = label;
        }
        bar_->show(share, seconds);
    }
    // The summary (on standard output, or with --json on standard error),
    // also of a run that a signal ended.
    void finish(int signalNumber = 0) {
        bar_.reset();
        if (quiet_) {
            return;
        }
        char took[32];
        std::snprintf(took, sizeof took, "%.1f", elapsed());
        // With --json the summary goes to the error stream, so that standard output holds JSON
        // objects alone, one on each line.
        std::ostream& to = json_ ? err_ : out_;
        to << (json_ ? "fmdeck: " : "") << songs_ << (songs_ == 1 ? " song: " : " songs: ")
           << rendered_ << " rendered, " << skipped_ << " skipped, " << failed_ << " failed";
        if (signalNumber != 0) {
            // Gives the name without its prefix, INT for SIGINT, and null for a number it does not
            // know; the number is then printed in its place.
            const char* name = sigabbrev_np(signalNumber);
            to << ", " << songs_ - rendered_ - skipped_ - failed_ << " not done (stopped by SIG"
               << (name != nullptr ? name : std::to_string(signalNumber).c_str()) << ")";
        }
        to << ", in " << took << " seconds\n" << std::flush;
    }
    bool anyFailed() const { return failed_ > 0; }

private:
    double elapsed() const {
        // The steady clock is not moved by changes to the system time, so the time taken cannot
        // come out negative.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
    }

    std::ostream& out_;
    std::ostream& err_;
    bool quiet_;
    bool json_;
    bool progress_;
    size_t songs_;
    const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    size_t rendered_ = 0;
    size_t skipped_ = 0;
    size_t failed_ = 0;
    std::optional<ProgressBar> bar_;
    std::string barLabel_;
    double lastShare_ = 0;
    double lastSeconds_ = 0;
};

}  // namespace

// Pairs each song found with its output and stems folder. A song that cannot be rendered stays in
// the list with its problem, so that it is reported in its turn like the others.
std::vector<CollectionSong> findCollectionSongs(const std::vector<std::string>& sources,
                                                const std::string& folder, SoundFormat format,
                                                const std::string& stemsFolder) {
    std::vector<CollectionSong> songs;
    std::map<std::string, std::string> outputs;  // output, the song that renders to it
    for (FoundSong& found : findSongs(sources)) {
        if (found.relative.empty()) {  // a folder that cannot be read
            songs.push_back({found.song.string(), "", std::move(found.problem), ""});
            continue;
        }
        const fs::path output = outputFor(folder, found.relative, format);
        std::string problem = std::move(found.problem);
        // Normalized, so that two spellings of one path, such as `out/./a.wav` and `out/a.wav`,
        // are seen as the same output.
        const std::string key = output.lexically_normal().string();
        if (problem.empty()) {
            // The first song to claim an output keeps it. Two songs in one folder that differ only
            // in their extension clash here, and without this two jobs could write the same file
            // at once.
            if (const auto first = outputs.find(key); first != outputs.end()) {
                problem = "renders to the same file as " + quoted_name(first->second);
            } else if (names_same_file(output, found.song)) {
                problem = "its output would be the song itself";
            } else {
                // Only a song without a problem claims its output, so one that will not be
                // rendered does not block another.
                outputs.emplace(key, found.song.string());
            }
        }
        std::string stems;
        if (!stemsFolder.empty()) {
            // Each song has a stems folder of its own, named after the song without its extension:
            // `stems` and `sub/a.sop` give `stems/sub/a`.
            stems = (fs::path(stemsFolder) / found.relative).replace_extension().string();
        }
        songs.push_back({found.song.string(), output.string(), std::move(problem), stems});
    }
    return songs;
}

int renderCollection(const CollectionRequest& request, std::ostream& out, std::ostream& err,
                     bool progress) {
    std::vector<CollectionSong> songs = findCollectionSongs(
        request.sources, request.folder, request.settings.file.format, request.stems);
    if (songs.empty()) {
        err << "fmdeck: no SOP song found in what was named\n";
        return exitFailed;
    }
    // At least one job and no more than there are songs: 0 asked gives 1, and 8 asked for 3 songs
    // gives 3. Worked out here because the list is moved into `run` below.
    const int workers = static_cast<int>(
        std::min<size_t>(static_cast<size_t>(std::max(request.jobs, 1)), songs.size()));
    Report report(request, out, err, progress, songs.size());
    // Held from before the jobs start, so that every thread holds them.
    SignalWatch signals;
    Run run(request, std::move(songs), workers);
    std::vector<std::thread> threads;
    // Set before the first thread starts. A job that ended at once would otherwise take the count
    // below 0, and this value would then cover up that it had ended.
    run.working.store(workers);
    for (int slot = 0; slot < workers; ++slot) {
        threads.emplace_back(work, std::ref(run), static_cast<size_t>(slot));
    }

    int signalNumber = 0;
    const auto drain = [&run, &report] {
        std::vector<Outcome> lines;
        {
            const std::lock_guard<std::mutex> hold(run.mutex);
            // The list is swapped out under the lock and printed after it, so a slow terminal does
            // not hold up the jobs.
            lines.swap(run.finished);
        }
        for (const Outcome& outcome : lines) {
            report.print(outcome);
        }
    };
    report.show(0, 0);
    for (;;) {
        // Also sets the pace of the loop: it waits up to the look interval, and 0 means that no
        // signal came.
        signalNumber = signals.wait(lookInterval);
        if (signalNumber != 0) {
            break;
        }
        drain();
        double share = 0;
        double seconds = 0;
        {
            const std::lock_guard<std::mutex> hold(run.mutex);
            // Ended songs count 1 each and running ones their share: 3 ended and two half done
            // make 4, which for 10 songs shows as 0.4.
            share = static_cast<double>(run.ended);
            seconds = run.endedSeconds;
            for (const Progress& job : run.jobs) {
                share += job.share.load(std::memory_order_relaxed);
                seconds += job.seconds.load(std::memory_order_relaxed);
            }
        }
        // Looked at after the drain, so a job may add its last outcome between the two; the drain
        // after the join picks that up.
        if (run.working.load() == 0) {
            break;
        }
        report.show(share / static_cast<double>(run.songs.size()), seconds);
    }

    if (signalNumber != 0) {
        // Each job stops before its next block and removes its temporary.
        run.cancel.store(true);
        const auto limit = std::chrono::steady_clock::now() + windDownLimit;
        // Polls the count, as a join has no time limit and could wait for ever on a stuck job.
        while (run.working.load() > 0 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(lookInterval / 5);
        }
        // What ended before the signal is said, and the summary.
        drain();
        report.finish(signalNumber);
        // Destroying a thread that is still joinable would terminate the program, and joining
        // could block. Detached jobs may still be using `run`, so the process has to end below,
        // before this function's locals go.
        for (std::thread& thread : threads) {
            thread.detach();
        }
        signals.end_by(signalNumber);
    }
    // The jobs hold references to `run`, so they must be over before it is destroyed on return.
    for (std::thread& thread : threads) {
        thread.join();
    }
    drain();
    report.finish();
    // Skipped songs do not count against the run; only a failure changes the exit code.
    return report.anyFailed() ? exitFailed : exitDone;
}

}  // namespace fmdeck
