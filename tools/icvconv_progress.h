// The progress line of a long conversion: bytes done, of how many when the
// total is known, and the rate. It goes to standard error, and only when
// that is a terminal, so that logs and pipes never see it.
#ifndef TOOLS_ICVCONV_PROGRESS_H
#define TOOLS_ICVCONV_PROGRESS_H

#include <chrono>
#include <cstdint>

class progress_meter {
  public:
    // total_bytes 0: the total is not known (an input is not a regular file).
    progress_meter(bool wanted, uint64_t total_bytes);

    // Counts input bytes converted; redraws the line now and then.
    void advance(uint64_t bytes);
    // Draws the final line and ends it.
    void finish();

  private:
    using clock = std::chrono::steady_clock;
    void draw();

    bool shown_;
    uint64_t total_bytes_;
    uint64_t done_bytes_ = 0;
    clock::time_point start_ = clock::now();
    clock::time_point last_draw_{};
};

#endif
