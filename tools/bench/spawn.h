// Runs a program as the whole-process benchmarks do: posix_spawn, output to
// /dev/null, wait for its exit. Rows and their floors go through this one
// helper so that both pay the same spawn.
#pragma once

#include <string>
#include <vector>

namespace klm::bench {

// argv[0] is the program's path. True when it ran and exited with 0.
bool Spawn(const std::vector<std::string>& argv);

}  // namespace klm::bench
