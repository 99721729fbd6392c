// What the document sheet's reasons do to the settings: the rules of opening,
// accepting and closing it, beside the context they change, so that the
// windows showing them (the main dialog's sheets, the classic page) meet one
// set. The property-sheet service's side (pages, callbacks, the caller's
// buffers) stays in document_properties.cpp.
#pragma once

#include <cstdint>

#include "driver-ui/core/printer_context.h"

namespace klm::driver {

// On every call of an open sheet: the length the DEVMODE has now, within the
// length bounds, in case the user leaves it untouched.
void SaveUntouchedLengths(PrinterContext& context);

// INIT, once the context stands (`mode`: the call's mode bits): what an
// untouched accept keeps (lengths, resolution, the feed in dots by the unit
// the AppExtension block gives it in), the permission, the number of a user
// format the paper size selects, and the display length.
void OpenSheetSettings(PrinterContext& context, std::uint32_t mode);

// SET_RESULT of an accepted sheet: the user formats written when this
// dialog changed them, the accepted length from the display length, the user
// format's paper size and the form name, an untouched length and feed of a
// continuous paper as the sheet found them, the report; then the snapshot
// and the applied flag. The caller writes `working` to its output.
void AcceptSheetSettings(PrinterContext& context);

// DESTROY: the settings the sheet last accepted (or started with) come back,
// and the stored defaults are written when asked for.
void CloseSheetSettings(PrinterContext& context);

}  // namespace klm::driver
