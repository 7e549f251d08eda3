/*
 * Remembers a variable's value when built and restores it when destroyed, telling an unset
 * variable from an empty one.
 */
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace vandrel::testing {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
  public:
    // A null `value` removes the variable. The old text is copied first, since setenv may
    // invalidate what getenv returned.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept: the name must outlive the object, as a literal does.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace vandrel::testing
