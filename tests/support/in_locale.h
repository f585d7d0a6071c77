// A test's locale, set for as long as it is in scope and the one before it
// put back after, so that the tests after it run in the locale they expect.
#ifndef TESTS_SUPPORT_IN_LOCALE_H
#define TESTS_SUPPORT_IN_LOCALE_H

#include <clocale>
#include <string>

namespace icv_test {

class in_locale {
  public:
    explicit in_locale(const char *name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        usable_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~in_locale() { std::setlocale(LC_ALL, previous_.c_str()); }
    // Whether the system has the locale: a test that needs it asserts so.
    bool usable() const { return usable_; }

  private:
    std::string previous_;
    bool usable_;
};

} // namespace icv_test

#endif
