#include "framework/builtin_module_dir.h"

const char *icv_builtin_module_dir() {
    return ICV_BUILTIN_MODULE_DIR;
}
