#include "tools/icvconv_pieces.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

// A split point is looked for this far after each nominal cut; a cut with
// none there is dropped, and its two pieces become one.
constexpr size_t SPLIT_SEARCH_MAX = 64 * 1024;
constexpr size_t CUT_STEP = 4096; // a multiple of every unit
// The output a piece may hold while it waits for its turn: room for a few
// times what its input gives in ordinary text, so that workers seldom wait.
constexpr size_t PIECE_OUTPUT_MIN = 4 * 1024 * 1024;
constexpr size_t PIECE_OUTPUT_PER_INPUT_BYTE = 8;
// The writer is woken for a piece's output once this much of it waits, or
// the piece is done: waking it for every buffer would cost more than the
// writing.
constexpr size_t HAND_OVER_ROOM = 1024 * 1024;
constexpr size_t CHUNK_BOOKKEEPING_BYTES = 64;
// Pieces in flight per thread: one being converted, one waiting.
constexpr size_t PIECES_PER_THREAD = 2;

// How one piece ended.
struct piece_result {
    run_status status = run_status::success;
    std::string messages;
    conversion_tally tally;
    std::optional<uint64_t> first_drop;
    uint64_t input_bytes = 0;
};

// A buffer of a piece's converter, taken as it was full or at the piece's
// end, and how much of it is output.
struct output_chunk {
    std::vector<char> buffer;
    size_t bytes = 0;
};

// Where one piece in flight puts its output: the buffers its converter
// filled, taken without a copy and written in order by the writer. The
// worker waits when the buffers waiting hold output_max bytes of room.
struct piece_slot {
    std::mutex mutex;
    // Each waits for one thing: the writer for output (or the end), the
    // piece's worker for room, the next piece's worker for the slot.
    std::condition_variable output_given;
    std::condition_variable room_freed;
    std::condition_variable slot_freed;
    uint64_t piece = 0;              // the piece the slot is for now
    std::deque<output_chunk> chunks; // given, not yet taken by the writer
    size_t chunks_room = 0;          // the room of the buffers in chunks
    size_t queued_room = 0;          // the same, with those being written
    bool room_wanted = false;        // the worker waits for room
    bool finished = false;
    piece_result result;
};

// The pieces in flight, in a ring of slots: piece i has slot i % size, once
// the writer is done with piece i - size. Each slot has its own lock, so
// that a worker wakes only the writer, and only when it has a buffer for it.
// Written buffers go back to the workers through a pool of spares.
class piece_board {
  public:
    piece_board(uint64_t count, size_t window, size_t output_max)
        : slots_(window), count_(count), output_max_(output_max) {
        for (size_t i = 0; i < slots_.size(); ++i)
            slots_[i].piece = i;
    }

    // The next piece to convert, once its slot is free; nullopt when there
    // is none or the run was cancelled.
    std::optional<uint64_t> take() {
        const uint64_t piece = next_.fetch_add(1);
        if (piece >= count_)
            return std::nullopt;
        piece_slot &slot = slot_of(piece);
        std::unique_lock lock(slot.mutex);
        slot.slot_freed.wait(lock, [&] { return cancelled_ || slot.piece == piece; });
        if (cancelled_)
            return std::nullopt;
        return piece;
    }

    // Takes the first bytes of buffer as the piece's next output, leaving
    // a spare at least as large in its place.
    bool append(uint64_t piece, std::vector<char> &buffer, size_t bytes) {
        if (bytes == 0)
            return !cancelled_;
        piece_slot &slot = slot_of(piece);
        std::vector<char> spare = take_spare(buffer.size());
        const size_t room = room_of(buffer);
        {
            std::unique_lock lock(slot.mutex);
            const auto has_room = [&] {
                return cancelled_ || slot.queued_room == 0 ||
                       slot.queued_room + room <= output_max_;
            };
            if (!has_room()) {
                // The writer takes what waits, however little.
                slot.room_wanted = true;
                slot.output_given.notify_one();
                slot.room_freed.wait(lock, has_room);
                slot.room_wanted = false;
            }
            if (cancelled_)
                return false;
            slot.queued_room += room;
            slot.chunks_room += room;
            slot.chunks.push_back({std::move(buffer), bytes});
            if (slot.chunks_room >= HAND_OVER_ROOM)
                slot.output_given.notify_one();
        }
        buffer = std::move(spare);
        return true;
    }

    void finish(uint64_t piece, piece_result &&result) {
        piece_slot &slot = slot_of(piece);
        std::lock_guard lock(slot.mutex);
        slot.result = std::move(result);
        slot.finished = true;
        slot.output_given.notify_one();
    }

    // The head piece's buffers of output given so far, once its worker
    // gives one; none once the piece is finished and all of it taken.
    std::vector<output_chunk> next_of_head() {
        piece_slot &slot = slot_of(head_);
        std::unique_lock lock(slot.mutex);
        slot.output_given.wait(lock, [&] {
            const bool wanted = slot.chunks_room >= HAND_OVER_ROOM || slot.room_wanted;
            return (wanted && !slot.chunks.empty()) || slot.finished;
        });
        std::vector<output_chunk> given(std::make_move_iterator(slot.chunks.begin()),
                                        std::make_move_iterator(slot.chunks.end()));
        slot.chunks.clear();
        slot.chunks_room = 0;
        return given;
    }

    // Buffers of the head piece are written: their room is free again.
    void written(std::vector<output_chunk> &&chunks) {
        piece_slot &slot = slot_of(head_);
        {
            std::lock_guard lock(slot.mutex);
            for (const output_chunk &chunk : chunks)
                slot.queued_room -= room_of(chunk.buffer);
            slot.room_freed.notify_one();
        }
        std::lock_guard lock(spares_mutex_);
        for (output_chunk &chunk : chunks)
            spares_.push_back(std::move(chunk.buffer));
    }

    // The finished head piece's result; its slot goes to the piece a
    // window further on.
    piece_result retire_head() {
        piece_slot &slot = slot_of(head_);
        std::lock_guard lock(slot.mutex);
        piece_result done = std::move(slot.result);
        slot.result = piece_result{};
        slot.finished = false;
        slot.piece = head_ + slots_.size();
        ++head_;
        slot.slot_freed.notify_all();
        return done;
    }

    void cancel() {
        cancelled_ = true;
        for (piece_slot &slot : slots_) {
            std::lock_guard lock(slot.mutex);
            slot.room_freed.notify_all();
            slot.slot_freed.notify_all();
        }
    }

  private:
    piece_slot &slot_of(uint64_t piece) { return slots_[piece % slots_.size()]; }

    // What a buffer waiting for the writer takes of the piece's room: its
    // bytes and its bookkeeping, so that tiny buffers are bounded too.
    static size_t room_of(const std::vector<char> &buffer) {
        return buffer.size() + CHUNK_BOOKKEEPING_BYTES;
    }

    std::vector<char> take_spare(size_t size) {
        std::vector<char> spare;
        {
            std::lock_guard lock(spares_mutex_);
            if (!spares_.empty()) {
                spare = std::move(spares_.back());
                spares_.pop_back();
            }
        }
        if (spare.size() < size)
            spare.resize(size);
        return spare;
    }

    std::vector<piece_slot> slots_;
    uint64_t count_;
    size_t output_max_;
    uint64_t head_ = 0; // the writer's alone
    std::atomic<uint64_t> next_ = 0;
    std::atomic<bool> cancelled_ = false;
    std::mutex spares_mutex_;
    std::vector<std::vector<char>> spares_;
};

// A piece's output goes onto the board; once the run is cancelled, nowhere.
class piece_sink final : public output_sink {
  public:
    piece_sink(piece_board &board, uint64_t piece, const std::string &name)
        : board_(board), piece_(piece), name_(name) {}
    bool write_buffer(std::vector<char> &buffer, size_t bytes) override {
        if (!failed_ && !board_.append(piece_, buffer, bytes)) {
            failed_ = true;
            errno = ECANCELED;
        }
        return !failed_;
    }
    bool write_all(const char *data, size_t bytes) override {
        std::vector<char> copy(data, data + bytes);
        return write_buffer(copy, bytes);
    }
    bool failed() const override { return failed_; }
    const std::string &name() const override { return name_; }

  private:
    piece_board &board_;
    uint64_t piece_;
    const std::string &name_;
    bool failed_ = false;
};

// Where the pieces begin and end. Cut j (from 1) is the first split point
// within SPLIT_SEARCH_MAX of j * piece_bytes, if there is one; piece i runs
// from cut i to the next cut that exists, and is empty when cut i does not.
class piece_cuts {
  public:
    piece_cuts(const piece_plan &plan, int fd, uint64_t size)
        : rule_(plan.rule), fd_(fd), size_(size), piece_bytes_(plan.piece_bytes),
          search_(std::min(plan.piece_bytes, SPLIT_SEARCH_MAX)) {}

    uint64_t count() const { return (size_ + piece_bytes_ - 1) / piece_bytes_; }
    uint64_t size() const { return size_; }

    // The piece's range, or nullopt when it is empty.
    std::optional<input_range> range_of(uint64_t piece) const {
        std::optional<uint64_t> begin = piece == 0 ? 0 : cut(piece);
        if (!begin)
            return std::nullopt;
        input_range range{*begin, std::nullopt};
        for (uint64_t next = piece + 1; next < count() && !range.end; ++next)
            range.end = cut(next);
        return range;
    }

  private:
    std::optional<uint64_t> cut(uint64_t j) const {
        const size_t unit = rule_.unit;
        uint64_t first = j * piece_bytes_;
        first += (unit - first % unit) % unit;
        const uint64_t limit = std::min(first + search_, size_);
        // Read in steps, since a split point is mostly found at once; each
        // step holds the unit before its first candidate.
        std::vector<unsigned char> window(CUT_STEP + unit);
        for (uint64_t at = first; at < limit; at += CUT_STEP) {
            const size_t candidates = static_cast<size_t>(std::min<uint64_t>(CUT_STEP, limit - at));
            const size_t wanted = candidates + unit;
            const ssize_t got = pread(fd_, window.data(), wanted, static_cast<off_t>(at - unit));
            if (got != static_cast<ssize_t>(wanted))
                return std::nullopt; // left uncut: merging pieces is always safe
            if (const std::optional<size_t> i = first_split_point(rule_, window.data(), wanted))
                return at + *i - unit;
        }
        return std::nullopt;
    }

    const split_rule &rule_;
    int fd_;
    uint64_t size_;
    uint64_t piece_bytes_;
    size_t search_;
};

// Converts pieces as the board hands them out, with a converter of its own
// reset before each (the first piece, of a pair of its own, with the
// plan's).
void convert_pieces(const piece_plan &plan, const piece_cuts &cuts, piece_board &board, icv_t cd,
                    int fd, const std::string &name, const std::string &output_name) {
    progress_meter unseen(false, 0);
    while (const std::optional<uint64_t> piece = board.take()) {
        piece_result result;
        const std::optional<input_range> range = cuts.range_of(*piece);
        if (range) {
            const bool first = *piece == 0;
            icv_t piece_cd =
                first && plan.first_piece_converter != nullptr ? plan.first_piece_converter : cd;
            icv_conv(piece_cd, nullptr, nullptr, nullptr, nullptr);
            int flags = static_cast<int>(plan.settings.flags);
            icv_ctl(piece_cd, ICV_CTL_SET_FLAGS, &flags);
            piece_sink sink(board, *piece, output_name);
            stream_converter converter(piece_cd, first ? plan.settings : plan.later_settings, sink,
                                       unseen);
            result.status = converter.convert_piece(fd, *range, name, &result.messages);
            result.tally = converter.tally();
            result.first_drop = converter.first_drop();
            result.input_bytes = range->end.value_or(cuts.size()) - range->begin;
        }
        board.finish(*piece, std::move(result));
    }
}

// The workers, cancelled and joined however the writer ends.
class workers {
  public:
    explicit workers(piece_board &board) : board_(board) {}
    ~workers() {
        board_.cancel();
        for (std::thread &t : threads_)
            t.join();
    }
    template <typename F>
    void start(F &&work) {
        threads_.emplace_back(std::forward<F>(work));
    }

  private:
    piece_board &board_;
    std::vector<std::thread> threads_;
};

} // namespace

run_status convert_in_pieces(const piece_plan &plan, int fd, uint64_t size, const std::string &name,
                             output_target &out, progress_meter &meter, stream_converter &main) {
    const piece_cuts cuts(plan, fd, size);
    const size_t threads = plan.converters.size();
    const size_t output_max =
        std::max(PIECE_OUTPUT_MIN, plan.piece_bytes * PIECE_OUTPUT_PER_INPUT_BYTE);
    piece_board board(cuts.count(), threads * PIECES_PER_THREAD, output_max);
    workers team(board);
    for (icv_t cd : plan.converters)
        team.start([&, cd] { convert_pieces(plan, cuts, board, cd, fd, name, out.name()); });

    std::optional<uint64_t> first_drop;
    for (uint64_t piece = 0; piece < cuts.count(); ++piece) {
        std::vector<iovec> parts;
        for (std::vector<output_chunk> given; !(given = board.next_of_head()).empty();) {
            parts.clear();
            for (output_chunk &chunk : given)
                parts.push_back({chunk.buffer.data(), chunk.bytes});
            if (!out.write_parts(parts)) {
                const int error = errno;
                meter.finish();
                fprintf(stderr, "icvconv: %s: %s\n", out.name().c_str(), strerror(error));
                return run_status::trouble;
            }
            board.written(std::move(given));
        }
        const piece_result done = board.retire_head();
        if (!done.messages.empty()) {
            meter.finish();
            fputs(done.messages.c_str(), stderr);
        }
        meter.advance(done.input_bytes);
        main.add_tally(done.tally);
        if (!first_drop)
            first_drop = done.first_drop;
        if (done.status != run_status::success) {
            if (first_drop)
                main.report_drop(name, *first_drop);
            return done.status;
        }
    }
    if (first_drop)
        main.report_drop(name, *first_drop);
    return run_status::success;
}
