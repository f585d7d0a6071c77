// The tables that close up groups of four packed UTF-8 forms, checked by
// doing what a byte shuffle does with them to groups of every shape.
#include "modules/packed_utf8_groups.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bytes16 = std::array<uint8_t, PACKED_GROUP_BYTES>;

// What PSHUFB gives: each byte picked by its control byte's low four bits,
// or zero where the control's high bit is set.
bytes16 shuffled(const bytes16 &from, const uint8_t *control) {
    bytes16 to{};
    for (size_t i = 0; i < PACKED_GROUP_BYTES; ++i)
        to[i] = (control[i] & 0x80) != 0 ? 0 : from[control[i] & 0x0F];
    return to;
}

// A group of four forms of the given byte counts, each byte nonzero and
// told apart from every other, the unused bytes 0; and the bytes the forms
// are written as.
struct group {
    bytes16 packed{};
    std::vector<uint8_t> written;
};

group group_of(const size_t (&counts)[PACKED_FORMS_A_GROUP]) {
    group g;
    for (size_t form = 0; form < PACKED_FORMS_A_GROUP; ++form)
        for (size_t byte = 0; byte < counts[form]; ++byte) {
            const auto value = static_cast<uint8_t>(0x80 | (form << 4) | byte);
            g.packed[4 * form + byte] = value;
            g.written.push_back(value);
        }
    return g;
}

TEST(PackedUtf8Groups, CloseUpEveryShapeIntoTheBytesItsFormsAreWrittenAs) {
    size_t shapes_seen = 0;
    for (size_t a = 1; a <= 4; ++a)
        for (size_t b = 1; b <= 4; ++b)
            for (size_t c = 1; c <= 4; ++c)
                for (size_t d = 1; d <= 4; ++d) {
                    const size_t counts[] = {a, b, c, d};
                    const size_t shape = (a - 1) | (b - 1) << 2 | (c - 1) << 4 | (d - 1) << 6;
                    const group g = group_of(counts);
                    const bytes16 closed =
                        shuffled(g.packed, packed_group_closings[shape].shuffle.data());
                    ASSERT_EQ(packed_group_lengths[shape], a + b + c + d) << shape;
                    for (size_t i = 0; i < PACKED_GROUP_BYTES; ++i)
                        ASSERT_EQ(closed[i], i < g.written.size() ? g.written[i] : 0)
                            << "shape " << shape << " byte " << i;
                    ++shapes_seen;
                }
    EXPECT_EQ(shapes_seen, PACKED_GROUP_SHAPES);
}

TEST(PackedUtf8Groups, ByteShiftsMoveBytesUpOrDown) {
    bytes16 from{};
    for (size_t i = 0; i < PACKED_GROUP_BYTES; ++i)
        from[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(packed_byte_shifts.size(), PACKED_BYTE_SHIFTS);
    constexpr auto GROUP = static_cast<ptrdiff_t>(PACKED_GROUP_BYTES);
    const ptrdiff_t lowest = 2 * GROUP - static_cast<ptrdiff_t>(PACKED_BYTE_SHIFTS);
    for (ptrdiff_t up = lowest; up <= GROUP; ++up) {
        const bytes16 shifted = shuffled(from, packed_byte_shifts.data() + (GROUP - up));
        for (ptrdiff_t i = 0; i < GROUP; ++i) {
            const ptrdiff_t source = i - up;
            EXPECT_EQ(shifted[i], source >= 0 && source < GROUP ? from[source] : 0)
                << "up " << up << " byte " << i;
        }
    }
}

} // namespace
