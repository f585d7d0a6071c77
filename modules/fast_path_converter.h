// The body of a kernel's converter for the fast paths out of BIG5-HKSCS,
// shared so that each path's converters differ only in the instructions
// they are built for.
#ifndef MODULES_FAST_PATH_CONVERTER_H
#define MODULES_FAST_PATH_CONVERTER_H

#include "modules/fast_path_cursor.h"

namespace fast_path {

// Characters::convert<Kernel, NUL_ENDS_INPUT> walks a local copy of the
// cursor, whose address never escapes, so that it can stay in registers;
// whether a NUL ends the input is a template argument, so that the test for
// it leaves the loops of a path that does not need it. What the walk
// returns, if anything, is returned, once the cursor is given back.
template <typename Kernel, typename Characters>
FAST_INLINE auto convert_on_local_cursor(cursor *c, bool nul_ends_input) {
    cursor local = *c;
    const struct give_back {
        cursor *to;
        const cursor *from;
        ~give_back() { *to = *from; }
    } on_return{c, &local};
    return nul_ends_input ? Characters::template convert<Kernel, true>(&local)
                          : Characters::template convert<Kernel, false>(&local);
}

} // namespace fast_path

#endif
