// The counters live in the test executable, which exports them to the
// stand-in libraries.
#include "tests/module/translit_counters.h"

extern "C" {
int translit_standin_loads = 0;
int translit_standin_unloads = 0;
}
