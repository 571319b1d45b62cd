#include "platform/display/frame_pacer.h"

namespace fmdeck {

namespace {

// A picture that has not changed for this long stands.
constexpr auto standing = std::chrono::milliseconds(500);

}  // namespace

FramePacer::clock::time_point FramePacer::wait_until(clock::time_point now,
                                                     std::chrono::microseconds longest) const {
    const auto latest = now + longest;
    if (now - last_present_ >= standing) {
        return latest;
    }
    const auto next = last_present_ + interval_ > now ? last_present_ + interval_ : now + interval_;
    return next < latest ? next : latest;
}

}  // namespace fmdeck
