/*
 * Adds up converted bytes and shows them on one terminal line, which advance() rewrites in place
 * at limited intervals until finish() ends it and turns drawing off for good.
 */
#include "tools/icvconv_progress.h"

#include <cstdio>
#include <unistd.h>

namespace {

constexpr double BYTES_PER_MB = 1e6;
// Often enough to look alive, seldom enough to cost nothing.
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(200);

} // namespace

progress_meter::progress_meter(bool wanted, uint64_t total_bytes)
    : shown_(wanted && isatty(STDERR_FILENO)), total_bytes_(total_bytes) {}

void progress_meter::advance(uint64_t bytes) {
    done_bytes_ += bytes;
    if (!shown_)
        return;
    const auto now = clock::now();
    if (now - last_draw_ < REDRAW_INTERVAL)
        return;
    last_draw_ = now;
    draw();
}

void progress_meter::finish() {
    if (!shown_)
        return;
    draw();
    fputc('\n', stderr);
    // Callers finish before printing a message, so a repeated call must add no second line;
    // advance() still counts afterwards.
    shown_ = false;
}

void progress_meter::draw() {
    const double seconds = std::chrono::duration<double>(clock::now() - start_).count();
    const double done_mb = static_cast<double>(done_bytes_) / BYTES_PER_MB;
    // The average since construction, not the current speed.
    const double rate = seconds > 0 ? done_mb / seconds : 0;
    if (total_bytes_ != 0) {
        const double total_mb = static_cast<double>(total_bytes_) / BYTES_PER_MB;
        // Rounds down: 1,999,999 of 2,000,000 bytes gives 99.
        const unsigned percent = static_cast<unsigned>(done_bytes_ * 100 / total_bytes_);
        // The trailing spaces overwrite what a slightly longer earlier line left behind.
        fprintf(stderr, "\ricvconv: %.1f MB of %.1f MB (%u%%), %.1f MB/s  ", done_mb, total_mb,
                percent, rate);
    } else {
        fprintf(stderr, "\ricvconv: %.1f MB, %.1f MB/s  ", done_mb, rate);
    }
    fflush(stderr);
}
