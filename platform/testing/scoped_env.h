// Sets (or removes) an environment variable for a scope and puts the previous
// value back when the scope ends, also when the test fails on the way.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace klm::testing {

class ScopedEnv {
 public:
  // `value` nullopt removes the variable for the scope.
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) setenv(name_.c_str(), value->c_str(), 1);
    else unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace klm::testing
