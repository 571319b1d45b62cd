#include "shell/collection_render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/host/host_output.h"
#include "platform/host/output_files.h"
#include "platform/host/printable_name.h"
#include "platform/host/signal_watch.h"
#include "shell/command_line.h"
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

fs::path outputFor(const std::string& folder, const fs::path& relative, SoundFormat format) {
    fs::path output = fs::path(folder) / relative;
    output.replace_extension("." + std::string(sound_format_name(format)));
    return output;
}

enum class Result : uint8_t { rendered, skipped, failed, cancelled };

struct Outcome {
    Result result = Result::failed;
    std::string line;
};

// The order the jobs take the songs in: the largest files first, as songs
// with more events tend to last longer, so that the last job to end does
// not start a long song when the others are done.
std::vector<size_t> largestFirst(const std::vector<CollectionSong>& songs) {
    std::vector<std::pair<uintmax_t, size_t>> sized;
    for (size_t i = 0; i < songs.size(); ++i) {
        std::error_code error;
        const uintmax_t size = fs::file_size(songs[i].song, error);
        sized.emplace_back(error ? 0 : size, i);
    }
    std::stable_sort(sized.begin(), sized.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<size_t> order;
    for (const auto& [size, index] : sized) {
        order.push_back(index);
    }
    return order;
}

// What the jobs share with the foreground.
struct Run {
    Run(const CollectionRequest& asked, std::vector<CollectionSong> found, int workers)
        : request(asked),
          songs(std::move(found)),
          order(largestFirst(this->songs)),
          shares(static_cast<size_t>(workers)) {}

    const CollectionRequest& request;
    const std::vector<CollectionSong> songs;
    const std::vector<size_t> order;
    std::atomic<size_t> next{0};
    std::atomic<bool> cancel{false};
    std::atomic<int> working{0};
    // The share of its song that each job has done.
    std::vector<std::atomic<double>> shares;

    std::mutex mutex;  // guards what follows
    std::vector<Outcome> finished;
    size_t ended = 0;
};

std::string renderedLine(const CollectionSong& s, const RenderReport& report, int rateHz) {
    std::string line = "rendered " + quoted_name(s.song) + " as " + quoted_name(s.output) + " (" +
                       minutesAndSeconds(static_cast<double>(report.frames) / rateHz) + ")";
    if (report.silentSong) {
        line += ", silent: the song has no events";
    }
    if (report.outcome.stoodStill) {
        line += ", the song stands still at tick " + std::to_string(report.outcome.stillAtTick);
    }
    if (report.clippedSamples > 0) {
        line += ", " + std::to_string(report.clippedSamples) + " samples clipped";
    }
    return line;
}

Outcome renderOne(Run& run, const CollectionSong& s, std::atomic<double>& share) {
    const auto failed = [&s](const std::string& why) {
        return Outcome{Result::failed, "failed " + quoted_name(s.song) + ": " + why};
    };
    if (!s.problem.empty()) {
        return failed(s.problem);
    }
    std::error_code error;
    if (!run.request.force && fs::exists(fs::symlink_status(s.output, error))) {
        return {Result::skipped, "skipped " + quoted_name(s.song) + ": " + quoted_name(s.output) +
                                     " exists (--force replaces it)"};
    }
    const RenderSettings& settings = run.request.settings;
    try {
        const SongSource song(s.song);
        const RenderPlan plan = planRender(settings, song);
        if (const fs::path folder = fs::path(s.output).parent_path(); !folder.empty()) {
            make_output_folders(folder.string());  // links in DIR by the outputs' rule
        }
        OutputFiles outputs;
        OutputFile& audio = outputs.open(s.output, OntoTerminal::refused);
        const RenderReport report = renderSong(
            settings, plan, song, {outputs, audio},
            [&share](double done) { share.store(done, std::memory_order_relaxed); }, &run.cancel);
        std::string line = renderedLine(s, report, settings.rateHz());
        for (const std::string& notice : outputs.notices()) {
            line += "; " + notice;
        }
        return {Result::rendered, line};
    } catch (const RenderCancelled&) {
        return {Result::cancelled, ""};
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

void work(Run& run, size_t slot) {
    for (;;) {
        const size_t next = run.next.fetch_add(1);
        if (next >= run.songs.size() || run.cancel.load()) {
            break;
        }
        Outcome outcome = renderOne(run, run.songs[run.order[next]], run.shares[slot]);
        run.shares[slot].store(0, std::memory_order_relaxed);
        const std::lock_guard<std::mutex> hold(run.mutex);
        run.finished.push_back(std::move(outcome));
        ++run.ended;
    }
    run.working.fetch_sub(1);
}

// The foreground's side: the lines as the jobs end, under a progress bar.
class Report {
public:
    Report(std::ostream& out, std::ostream& err, bool progress, size_t songs)
        : out_(out), err_(err), progress_(progress), songs_(songs) {}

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
                return;
        }
        bar_.reset();
        out_ << outcome.line << '\n' << std::flush;
    }
    void show(double share) {
        if (!progress_) {
            return;
        }
        const size_t done = rendered_ + skipped_ + failed_;
        if (!bar_ || barDone_ != done) {
            bar_.reset();
            bar_.emplace(
                err_, "fmdeck: ", std::to_string(done) + " of " + std::to_string(songs_) + " songs",
                terminal_columns(2));
            barDone_ = done;
        }
        bar_->show(share);
    }
    void finish(double seconds) {
        bar_.reset();
        char took[32];
        std::snprintf(took, sizeof took, "%.1f", seconds);
        out_ << songs_ << (songs_ == 1 ? " song: " : " songs: ") << rendered_ << " rendered, "
             << skipped_ << " skipped, " << failed_ << " failed, in " << took << " seconds\n"
             << std::flush;
    }
    void wipe() { bar_.reset(); }
    bool anyFailed() const { return failed_ > 0; }

private:
    std::ostream& out_;
    std::ostream& err_;
    bool progress_;
    size_t songs_;
    size_t rendered_ = 0;
    size_t skipped_ = 0;
    size_t failed_ = 0;
    std::optional<ProgressBar> bar_;
    size_t barDone_ = 0;
};

}  // namespace

std::vector<CollectionSong> findCollectionSongs(const std::vector<std::string>& sources,
                                                const std::string& folder, SoundFormat format) {
    std::vector<CollectionSong> songs;
    std::map<std::string, std::string> outputs;  // output, the song that renders to it
    for (FoundSong& found : findSongs(sources)) {
        if (found.relative.empty()) {  // a folder that cannot be read
            songs.push_back({found.song.string(), "", std::move(found.problem)});
            continue;
        }
        const fs::path output = outputFor(folder, found.relative, format);
        std::string problem = std::move(found.problem);
        const std::string key = output.lexically_normal().string();
        if (problem.empty()) {
            if (const auto first = outputs.find(key); first != outputs.end()) {
                problem = "renders to the same file as " + quoted_name(first->second);
            } else if (names_same_file(output, found.song)) {
                problem = "its output would be the song itself";
            } else {
                outputs.emplace(key, found.song.string());
            }
        }
        songs.push_back({found.song.string(), output.string(), std::move(problem)});
    }
    return songs;
}

int renderCollection(const CollectionRequest& request, std::ostream& out, std::ostream& err,
                     bool progress) {
    const auto began = std::chrono::steady_clock::now();
    std::vector<CollectionSong> songs =
        findCollectionSongs(request.sources, request.folder, request.settings.file.format);
    if (songs.empty()) {
        err << "fmdeck: no SOP song found in what was named\n";
        return exitFailed;
    }
    const int workers = static_cast<int>(
        std::min<size_t>(static_cast<size_t>(std::max(request.jobs, 1)), songs.size()));
    Report report(out, err, progress, songs.size());
    // Held from before the jobs start, so that every thread holds them.
    SignalWatch signals;
    Run run(request, std::move(songs), workers);
    std::vector<std::thread> threads;
    run.working.store(workers);
    for (int slot = 0; slot < workers; ++slot) {
        threads.emplace_back(work, std::ref(run), static_cast<size_t>(slot));
    }

    int signalNumber = 0;
    const auto drain = [&run, &report] {
        std::vector<Outcome> lines;
        {
            const std::lock_guard<std::mutex> hold(run.mutex);
            lines.swap(run.finished);
        }
        for (const Outcome& outcome : lines) {
            report.print(outcome);
        }
    };
    report.show(0);
    for (;;) {
        signalNumber = signals.wait(lookInterval);
        if (signalNumber != 0) {
            break;
        }
        drain();
        size_t ended = 0;
        {
            const std::lock_guard<std::mutex> hold(run.mutex);
            ended = run.ended;
        }
        if (run.working.load() == 0) {
            break;
        }
        double share = static_cast<double>(ended);
        for (const std::atomic<double>& s : run.shares) {
            share += s.load(std::memory_order_relaxed);
        }
        report.show(share / static_cast<double>(run.songs.size()));
    }

    if (signalNumber != 0) {
        // Each job stops before its next block and removes its temporary.
        run.cancel.store(true);
        const auto limit = std::chrono::steady_clock::now() + windDownLimit;
        while (run.working.load() > 0 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(lookInterval / 5);
        }
        report.wipe();
        for (std::thread& thread : threads) {
            thread.detach();
        }
        signals.end_by(signalNumber);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    drain();
    report.finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    return report.anyFailed() ? exitFailed : exitDone;
}

}  // namespace fmdeck
