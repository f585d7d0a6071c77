// The module directory compiled into the framework. The framework is built
// twice, for the build tree and for installation, and only this value
// differs between the two: an absolute directory in the build tree, and for
// an install a directory relative to the folder that holds the library, so
// that an install works wherever it is put.
#ifndef FRAMEWORK_BUILTIN_MODULE_DIR_H
#define FRAMEWORK_BUILTIN_MODULE_DIR_H

const char *icv_builtin_module_dir();

#endif
