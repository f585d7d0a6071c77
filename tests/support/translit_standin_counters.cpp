// The counters of the stand-in transliteration library's loads and
// unloads, for a test executable that exports them to it.
#include "tests/support/translit_standin.h"

extern "C" {
int translit_standin_loads = 0;
int translit_standin_unloads = 0;
}
