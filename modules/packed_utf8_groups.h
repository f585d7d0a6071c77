// Packed UTF-8 forms, four at a time, closed up into the bytes they are
// written as, for the fast path of BIG5-HKSCS into UTF-8 (x86-64, AVX2). A
// packed form is a 32-bit word holding a character's UTF-8 bytes from its
// low byte up, one to four of them, every one nonzero, and 0 in its unused
// high bytes. Four forms side by side make a group of sixteen bytes; one
// byte shuffle (PSHUFB) closes the group up, its control chosen by the four
// byte counts, and where the last bytes of a stream of groups are needed
// in a register, each group is shuffled once more to where it lies in them.
#ifndef MODULES_PACKED_UTF8_GROUPS_H
#define MODULES_PACKED_UTF8_GROUPS_H

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t PACKED_FORMS_A_GROUP = 4;
constexpr size_t PACKED_GROUP_BYTES = 16;
// A group's shape: form j's byte count less one in bits 2j and 2j + 1.
constexpr size_t PACKED_GROUP_SHAPES = 256;
// A shuffle control byte with its high bit set gives a zero byte.
constexpr uint8_t SHUFFLE_ZERO = 0x80;

struct packed_group_closing {
    // Byte i of the closed group is byte shuffle[i] of the group; the
    // bytes past its last are zero.
    std::array<uint8_t, PACKED_GROUP_BYTES> shuffle;
};

constexpr size_t packed_group_form_length(size_t shape, size_t form) {
    return (shape >> (2 * form) & 3) + 1;
}

constexpr std::array<packed_group_closing, PACKED_GROUP_SHAPES> make_packed_group_closings() {
    std::array<packed_group_closing, PACKED_GROUP_SHAPES> closings{};
    for (size_t shape = 0; shape < PACKED_GROUP_SHAPES; ++shape) {
        packed_group_closing &closing = closings[shape];
        closing.shuffle.fill(SHUFFLE_ZERO);
        size_t to = 0;
        for (size_t form = 0; form < PACKED_FORMS_A_GROUP; ++form)
            for (size_t byte = 0; byte < packed_group_form_length(shape, form); ++byte)
                closing.shuffle[to++] = static_cast<uint8_t>(4 * form + byte);
    }
    return closings;
}

constexpr std::array<uint8_t, PACKED_GROUP_SHAPES> make_packed_group_lengths() {
    std::array<uint8_t, PACKED_GROUP_SHAPES> lengths{};
    for (size_t shape = 0; shape < PACKED_GROUP_SHAPES; ++shape)
        for (size_t form = 0; form < PACKED_FORMS_A_GROUP; ++form)
            lengths[shape] =
                static_cast<uint8_t>(lengths[shape] + packed_group_form_length(shape, form));
    return lengths;
}

alignas(64) inline constexpr std::array<
    packed_group_closing, PACKED_GROUP_SHAPES> packed_group_closings = make_packed_group_closings();
alignas(64) inline constexpr std::array<uint8_t, PACKED_GROUP_SHAPES> packed_group_lengths =
    make_packed_group_lengths();

// Sixteen bytes of this, read from byte 16 - n (n from -48 to 16), shuffle
// a register's bytes up by n: byte i + n takes byte i, and the bytes below
// n and those that would come from beyond the register are zero.
constexpr size_t PACKED_BYTE_SHIFTS = 5 * PACKED_GROUP_BYTES;

constexpr std::array<uint8_t, PACKED_BYTE_SHIFTS> make_byte_shifts() {
    std::array<uint8_t, PACKED_BYTE_SHIFTS> shifts{};
    shifts.fill(SHUFFLE_ZERO);
    for (size_t i = 0; i < PACKED_GROUP_BYTES; ++i)
        shifts[PACKED_GROUP_BYTES + i] = static_cast<uint8_t>(i);
    return shifts;
}

alignas(64) inline constexpr std::array<uint8_t, PACKED_BYTE_SHIFTS> packed_byte_shifts =
    make_byte_shifts();

#endif
