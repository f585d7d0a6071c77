// The module directory compiled into the framework. The framework is built
// twice, for the build tree and for installation, and only this value
// differs between the two.
#ifndef FRAMEWORK_BUILTIN_MODULE_DIR_H
#define FRAMEWORK_BUILTIN_MODULE_DIR_H

const char *icv_builtin_module_dir();

#endif
