// Converts one large regular file on several threads: the file is cut into
// pieces at points where a character surely starts and the converter holds
// nothing from before, each piece is converted by a converter of its own,
// and the output, messages and counts go out in the order of the pieces, as
// one converter would have given them. Memory stays bounded: a worker reads
// its piece in buffers of --buffer-size, at most a fixed number of pieces is
// in flight, and a piece's output waiting for its turn is bounded too (the
// worker waits when it is full).
#ifndef TOOLS_ICVCONV_PIECES_H
#define TOOLS_ICVCONV_PIECES_H

#include "framework/icv.h"
#include "tools/icvconv_output.h"
#include "tools/icvconv_progress.h"
#include "tools/icvconv_stream.h"
#include "tools/split_rules.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct piece_plan {
    split_rule rule;
    size_t piece_bytes;             // where the pieces are nominally cut
    std::vector<icv_t> &converters; // one per thread, of the pair and flags
    const stream_settings &settings;
    // Where a byte-order mark at the start makes the pieces after the first
    // a pair of their own (pair_past_start): their settings, and the
    // converter of the input's pair for the first piece; otherwise the
    // settings again and nullptr.
    const stream_settings &later_settings;
    icv_t first_piece_converter;
};

// Converts the regular file fd of size bytes in pieces, writing to out;
// messages, counts and the drop warning go through main as a whole run
// would give them.
run_status convert_in_pieces(const piece_plan &plan, int fd, uint64_t size, const std::string &name,
                             output_target &out, progress_meter &meter, stream_converter &main);

#endif
