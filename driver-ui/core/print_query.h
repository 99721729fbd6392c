// Whether a queued job may print: its DEVMODE's form must be one the printer
// has loaded (the printer value "TrayFormTable"). Missing or malformed data
// never holds a job: the answer is then "may print".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "driver-ui/layout/devmode_layout.h"
#include "driver-ui/interface/klm71ui_exports.h"
#include "platform/spooler.h"

namespace klm::driver {

// DevQueryPrintInfo, the record of DevQueryPrintEx, is in klm71ui_exports.h.

enum class FormMatch {
  Form = 0,      // a spooler form fits; the DEVMODE now names it
  Custom = 1,    // custom dimensions without a form; `form` describes them
  Undecided = 2,
};

// Finds the spooler form a DEVMODE's public part stands for among `forms`
// (the enumeration order: the DEVMODE's paper size n is the n-th). A size
// matches within 1 mm either way.
FormMatch FindFormIn(std::span<const platform::FormInfo> forms, DevmodePublic& devmode,
                     platform::FormInfo& form);

// The same over the spooler's forms of `printer`.
FormMatch FindFormForDevmode(const platform::PrinterHandle* printer, DevmodePublic& devmode,
                             platform::FormInfo& form);

enum class TrayFormLookup { Loaded, NotLoaded, Malformed };

// Walks a "TrayFormTable" value: a 16-bit size, then entries of three
// terminated UTF-16 strings (tray, form, a third name) and a 16-bit flag
// word, ended by an empty tray name. Never reads past the bytes given or the
// size word; a table that runs out before its end is malformed.
TrayFormLookup FindTrayForm(std::span<const std::uint8_t> table, std::u16string_view form_name);

// The stored "TrayFormTable" when "TrayFormSize" is nonzero and equals the
// table's own size word; nothing otherwise.
std::optional<std::vector<std::uint8_t>> ReadTrayFormTable(const platform::PrinterHandle* printer);

// The reason a job of form `form_name` is held.
std::u16string FormNotLoadedMessage(std::u16string_view form_name);

// DevQueryPrintEx: true when the job may print. When it may not, the reason
// goes into the error buffer (cut to its size, always terminated) and
// cchNeeded tells its full size. The job's DEVMODE is never written.
bool DevQueryPrint(DevQueryPrintInfo* info);

}  // namespace klm::driver
