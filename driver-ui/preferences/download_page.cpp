/*
 * Builds a download address from the catalogue's model record and has the shell open it in the
 * default show state; a missing model and an unbuildable address give the same ERROR_INVALID_DATA
 * status.
 */
#include "driver-ui/preferences/download_page.h"

#include <span>

#include "driver-ui/core/download_url.h"
#include "ui/dialog_codes.h"

namespace klm::driver::prefs {

Status OpenDownloadPage(ui::DialogView& view, const PrinterContext& context) {
  const ModelRecord* model = context.catalogue.model;
  if (model == nullptr) return MakeError(ERROR_INVALID_DATA, "the paper data names no model");
  // DownloadUrl is handed the raw bytes of the whole record, sizeof(ModelRecord) long.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(model), sizeof(ModelRecord));
  const std::optional<std::string> url = DownloadUrl(bytes);
  if (!url) return MakeError(ERROR_INVALID_DATA, "the paper data names no model");
  return view.shell().Open(*url, "", {}, ui::SW_SHOWDEFAULT);
}

}  // namespace klm::driver::prefs
