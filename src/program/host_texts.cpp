/*
 * Builds lines of text from a HostStatus and keeps no state between calls. hostText() hands its
 * parts to add() in a fixed order; a part that does not apply is an empty string, which add()
 * drops. The title, the file name and the browser's entry go through the caller's `name` before
 * they are joined.
 */
#include "program/host_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/playback/song_info.h"

namespace fmdeck {
namespace {

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The separator is written only between two parts, so callers need not know whether anything came
// before.
void add(std::string& text, const std::string& part) {
    if (!part.empty()) {
        text += (text.empty() ? "" : " - ") + part;
    }
}

}  // namespace

std::string clockText(double seconds) {
    // Rounds down and never below zero: 83.9 becomes 83, shown as 1:23.
    const auto whole = static_cast<long long>(std::floor(std::max(seconds, 0.0)));
    char text[32];
    // 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so 1:02:05.
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

std::string hostText(const HostStatus& status, const ShownName& name) {
    std::string text;
    if (!status.songPath.empty()) {
        add(text, status.songTitle.empty() ? "" : name(status.songTitle));
        std::string where = name(baseName(status.songPath)) + " - " + clockText(status.seconds);
        // With a pass count even the first pass is named; in an endless loop, only from the second
        // on.
        if (status.passes > 0) {
            where += " (pass " + std::to_string(status.pass) + " of " +
                     std::to_string(status.passes) + ")";
        } else if (status.pass > 1) {
            where += " (pass " + std::to_string(status.pass) + ")";
        }
        if (status.queuePosition > 0 && status.queueSize > 1) {
            where += " [" + std::to_string(status.queuePosition) + "/" +
                     std::to_string(status.queueSize) + "]";
        }
        add(text, where);
    }
    add(text, status.paused ? "paused" : "");
    add(text, status.mutedTracks != 0 ? "muted " + trackListText(status.mutedTracks) : "");
    add(text, status.browserEntry.empty() ? "" : "browsing " + name(status.browserEntry));
    add(text, status.notice);
    return text;
}

std::string playerText(const HostStatus& status) {
    std::string text;
    if (!status.songPath.empty()) {
        char where[64];
        std::snprintf(where, sizeof where, "%04u:%02u:%02u Tempo:%d GVolume:%d ",
                      status.position.measure, status.position.beat, status.position.tick,
                      status.tempo, status.globalVolume);
        text = where;
    }
    return text + "AccelTempo:" + std::to_string(status.accelTempo) +
           "% MasterVol:" + std::to_string(status.masterVol) + "%";
}

}  // namespace fmdeck
