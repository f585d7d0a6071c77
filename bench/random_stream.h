// The benchmark's source of random numbers: splitmix64, which gives the same
// stream on every platform and library, so that a corpus depends on its seed
// alone.
#ifndef BENCH_RANDOM_STREAM_H
#define BENCH_RANDOM_STREAM_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace bench {

class random_stream {
  public:
    explicit random_stream(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    // Uniform in [0, 1), from the top 53 bits.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    template <typename T, size_t N>
    T pick(const T (&items)[N]) {
        return items[below(N)];
    }

    // Fisher-Yates, with this stream's numbers.
    template <typename T>
    void shuffle(std::vector<T> &items) {
        for (size_t i = items.size(); i > 1; --i)
            std::swap(items[i - 1], items[below(i)]);
    }

  private:
    uint64_t state_;
};

} // namespace bench

#endif
