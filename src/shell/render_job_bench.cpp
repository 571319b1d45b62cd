// The program's render of a long song into a file.
//   BM_RenderAnHourToWav  fmdeck --render of an hour of the dense song
//                         (engine/song/dense_song.h) into a WAV file at
//                         44100 Hz with a fade, in a child process: its
//                         peak memory
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "engine/song/dense_song.h"
#include "shell/command_line.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

void BM_RenderAnHourToWav(benchmark::State& state) {
    const ScratchFile song(denseSong());
    const std::string wav = (std::filesystem::temp_directory_path() /
                             ("fmdeck-bench-hour-" + std::to_string(getpid()) + ".wav"))
                                .string();
    for (auto _ : state) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const pid_t child = fork();
        if (child == 0) {
            const char* argv[] = {"fmdeck", "--render", wav.c_str(), "--seconds",
                                  "3600",   "--fade",   "10",        song.path().c_str()};
            std::ostringstream out;
            std::ostringstream err;
            _exit(runFmdeck(8, argv, out, err, false));
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        std::filesystem::remove(wav);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the render failed");
            return;
        }
        state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
        state.counters["before_fork_MB"] = static_cast<double>(before.ru_maxrss) / 1024;
    }
}
BENCHMARK(BM_RenderAnHourToWav)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace fmdeck
