// The maker's download page, opened by the update button and the support
// dialog through the shell's "open".
#pragma once

#include "driver-ui/core/printer_context.h"
#include "platform/result.h"
#include "ui/dialog_view.h"

namespace klm::driver::prefs {

Status OpenDownloadPage(ui::DialogView& view, const PrinterContext& context);

}  // namespace klm::driver::prefs
