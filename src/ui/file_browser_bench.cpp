#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/pc/pc_screen.h"
#include "testing/scratch_folder.h"
#include "testing/screen_rig.h"
#include "testing/working_directory.h"
#include "ui/file_browser.h"

namespace fmdeck {
namespace {

inline constexpr int folderFiles = 10000;

// A folder of 10,000 songs (empty files) and a few subdirectories, and a
// browser on a screen of its own.
struct BigFolder : ScreenRig {
    KeepWorkingDirectory keep;
    ScratchFolder folder;
    DosDirectory directory;
    FileBrowser browser{video, ui, keys, directory};

    explicit BigFolder(benchmark::State& state) {
        video.shadowAlloc();
        video.screenInit();
        pc.keyboard.set_idle_sleep(std::chrono::microseconds(0));
        // Names in an order unlike their sorted one.
        for (int i = 0; i < folderFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "song%05d.sop", (i * 7919) % folderFiles);
            if (!folder.add_file(name, 100 + i)) {
                state.SkipWithError("cannot make the folder's files");
                return;
            }
        }
        for (const char* name : {"alpha", "beta", "gamma"}) {
            folder.add_folder(name);
        }
        browser.songFolders()[0] = folder.path();
    }
};

// Opening the browser on the folder and closing it again with Esc: change
// directory, both listing walks, the sort, the window, one pass and the
// screen put back.
void BM_OpenBrowserOnTenThousandFiles(benchmark::State& state) {
    BigFolder big(state);
    for (auto _ : state) {
        big.pc.keyboard.type({27, 0x01, 0});
        benchmark::DoNotOptimize(big.browser.browseFile(17, 7, 0, "Load", "*.sop"));
    }
    state.counters["entries"] = big.browser.dirCount() + big.browser.fileCount();
}
BENCHMARK(BM_OpenBrowserOnTenThousandFiles)->Unit(benchmark::kMillisecond);

// The listing alone.
void BM_ScanDirectoryOfTenThousandFiles(benchmark::State& state) {
    BigFolder big(state);
    big.directory.change_directory(big.folder.path());
    for (auto _ : state) {
        big.browser.scanDirectory("*.sop");
    }
}
BENCHMARK(BM_ScanDirectoryOfTenThousandFiles)->Unit(benchmark::kMillisecond);

// One pass of the browser's loop while it is open: the list redrawn and the
// screen flushed.
void BM_BrowserPass(benchmark::State& state) {
    BigFolder big(state);
    big.directory.change_directory(big.folder.path());
    big.browser.scanDirectory("*.sop");
    for (auto _ : state) {
        big.browser.drawFileList(17, 7);
        big.video.screenFlush();
    }
}
BENCHMARK(BM_BrowserPass)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fmdeck
