// Runs a piece of a test in a forked child, for what must not touch the
// test process itself (identity changes, process-wide state, crashes).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace klm::testing {

// The child's exit code: `work`'s answer, or 128 when it did not exit.
inline int InChild(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) _exit(work());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace klm::testing
