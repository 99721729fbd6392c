// klm71_rescomp [--language LANG] SOURCE_FOLDER OUTPUT_FILE : builds a resource library.
// klm71_rescomp --list LIBRARY            : lists what a library holds.
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "resources/resource_library.h"
#include "resources/tools/sources.h"

namespace {

// Prints every string as LoadString returns it and, for each dialog key, the title, size and
// control count; a key whose dialog cannot be loaded prints "?" and zeros.
int List(const char* path) {
  auto lib = klm::res::ResourceLibrary::Open(path);
  if (!lib) {
    std::fprintf(stderr, "%s\n", lib.error().message.c_str());
    return 1;
  }
  for (std::uint32_t id : lib->StringIds()) std::printf("string %u: %s\n", id, lib->LoadString(id)->c_str());
  for (const auto& key : lib->DialogKeys()) {
    auto d = lib->Dialog(key);
    std::printf("dialog %s: \"%s\" %dx%d, %zu controls\n", key.ToString().c_str(), d ? d->title.c_str() : "?",
                d ? d->width : 0, d ? d->height : 0, d ? d->controls.size() : 0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // "--list" needs exactly one path after it; any other count falls through to the build form and
  // its usage check.
  if (argc == 3 && std::string(argv[1]) == "--list") return List(argv[2]);
  std::string language = "en";
  // "--language" is recognized only with exactly two more arguments; argv is shifted past the
  // option and its value so the check below sees the plain SOURCE_FOLDER OUTPUT_FILE form.
  if (argc == 5 && std::string(argv[1]) == "--language") {
    language = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: klm71_rescomp [--language LANG] SOURCE_FOLDER OUTPUT_FILE | --list LIBRARY\n");
    return 2;
  }
  // Exit code 1 means the build or the write failed, 2 a wrong command line.
  auto bytes = klm::res::tools::CompileLibraryFolder(argv[1], language);
  if (!bytes) {
    std::fprintf(stderr, "klm71_rescomp: %s\n", bytes.error().message.c_str());
    return 1;
  }
  klm::Status written = klm::platform::WriteFileAtomic(argv[2], *bytes);
  if (!written) {
    std::fprintf(stderr, "klm71_rescomp: %s: %s\n", argv[2], written.error().message.c_str());
    return 1;
  }
  return 0;
}
