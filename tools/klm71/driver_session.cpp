#include "tools/klm71/driver_session.h"

#include "platform/codepage.h"

namespace klm::cli {

Status DriverSession::Open(const std::string& printer) {
  auto opened = platform::OpenPrinter(printer);
  if (!opened) return opened.error();
  printer_.emplace(*opened);
  // The one UTF-8 to UTF-16 conversion of the platform: a name is never
  // widened byte by byte, or a non-ASCII printer would not be found.
  name_ = platform::Utf8ToUtf16(printer);
  auto library = driver::DriverLibrary::ForPrinter(printer_->get());
  if (!library)
    return MakeError(library.error().code, library.error().message + " (run \"klm71 install\")");
  library_.emplace(std::move(*library));
  return {};
}

}  // namespace klm::cli
