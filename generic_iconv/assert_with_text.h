// Assertions whose failure reports a given text as the expression. Some
// assertion messages are part of the interface, word for word and space for
// space, and their texts are not how the code would write the condition
// (NULL, a spacing of its own): with ASSERT_WITH_TEXT the condition is
// written plainly and the text stays exact. A failure takes the path of
// assert: __assert_fail with the text, the file, the line and the function,
// and NDEBUG turns it off.
#ifndef GENERIC_ICONV_ASSERT_WITH_TEXT_H
#define GENERIC_ICONV_ASSERT_WITH_TEXT_H

#include <cassert>

#ifdef NDEBUG
#define ASSERT_WITH_TEXT(text, condition) static_cast<void>(0)
#else
#define ASSERT_WITH_TEXT(text, condition)                                                          \
    ((condition) ? static_cast<void>(0)                                                            \
                 : __assert_fail(text, __FILE__, __LINE__, __extension__ __PRETTY_FUNCTION__))
#endif

#endif
