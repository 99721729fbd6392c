/*
 * Builds, reads and writes the 104-byte printer-wide block kept in printer data. ReadPrinterData
 * tries the stored block and falls back to DefaultPrinterData, which takes memory from "FreeMem"
 * and flags from "PrinterHT" and the user's locale. WritePrinterData stores the block together
 * with "FreeMem" and "PrinterHT" rebuilt from its fields, so a later read sees the same bytes.
 */
#include "driver-ui/core/printer_data.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/locale.h"
#include "platform/spooler.h"
#include "platform/win_errors.h"

namespace klm::driver {

bool IsMetricCountry() {
  const std::string text = platform::UserLocale().country_code;
  int code = 0;
  // from_chars takes the leading digits; empty or non-numeric text returns false, so the country
  // counts as not metric.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (ec != std::errc() || end == text.data()) return false;
  return !(code == 1 || code == 2 || (code >= 50 && code <= 59) || (code >= 500 && code <= 599));
}

bool IsKnownAnsiCodePage(std::uint32_t cp) {
  return cp == 1252 || cp == 932 || cp == 936 || cp == 949 || cp == 950;
}

PrinterData DefaultPrinterData(const platform::PrinterHandle* printer) {
  PrinterData block;
  // Zeroing the whole block clears reserved and any padding, so blocks can be stored and compared
  // bytewise.
  std::memset(&block, 0, sizeof block);
  block.version = kPrinterDataVersion;
  block.size = kPrinterDataSize;
  // A missing or non-DWORD "FreeMem" leaves memory at 0. For example, 50 KB is 51200 bytes, which
  // is raised to 102400, and 0x400000 KB overflows 32 bits and is held at 0xFFFFFFFF.
  if (auto free_mem = platform::GetPrinterData(printer, "FreeMem")) {
    if (auto kb = free_mem->AsDword()) {
      // Kilobytes beyond 4 GB would wrap; the field holds at most that.
      const std::uint64_t bytes = std::uint64_t{*kb} * 1024;
      block.memory = static_cast<std::uint32_t>(
          std::clamp<std::uint64_t>(bytes, kMinPrinterMemory, 0xFFFFFFFFu));
    }
  }
  if (auto ht = platform::GetPrinterData(printer, "PrinterHT")) {
    // A zero value, or one that is not a DWORD, leaves the flag off.
    if (auto v = ht->AsDword(); v && *v != 0) block.flags |= PD_PRINTER_HT;
  }
  if (IsMetricCountry()) block.flags |= PD_METRIC;
  if (!IsKnownAnsiCodePage(platform::AnsiCodePage())) block.flags |= PD_NON_LATIN_CP;
  return block;
}

Result<PrinterData> ReadStoredPrinterData(const platform::PrinterHandle* printer) {
  auto size = platform::GetPrinterData(printer, "PrinterDataSize");
  if (!size) return size.error();
  // A zero or non-numeric size counts as no stored block, so ReadPrinterData uses the default
  // instead.
  if (auto n = size->AsDword(); !n || *n == 0) {
    return MakeError(ERROR_FILE_NOT_FOUND, "printer data \"PrinterDataSize\" is 0 or no number");
  }
  auto data = platform::GetPrinterData(printer, "PrinterData");
  if (!data) return data.error();
  const auto& bytes = data->data;
  std::size_t take = std::min<std::size_t>(bytes.size(), kPrinterDataSize);
  // The block's own size sits little-endian in bytes 2-3. For example, 200 stored bytes with a
  // size field of 60 copy only 60 bytes; under 4 bytes the field is not read.
  if (bytes.size() >= 4) {
    const std::size_t own = std::size_t{bytes[2]} | std::size_t{bytes[3]} << 8;
    take = std::min(take, own);
  }
  PrinterData block;
  std::memset(&block, 0, sizeof block);
  std::memcpy(&block, bytes.data(), take);
  // Version and size are overwritten whatever the stored bytes held.
  block.version = kPrinterDataVersion;
  block.size = kPrinterDataSize;
  return block;
}

PrinterData ReadPrinterData(const platform::PrinterHandle* printer) {
  if (auto stored = ReadStoredPrinterData(printer)) return *stored;
  return DefaultPrinterData(printer);
}

Status WritePrinterData(platform::PrinterHandle* printer, const PrinterData& block) {
  const std::uint32_t ht = (block.flags & PD_PRINTER_HT) ? 1 : 0;
  // "PrinterHT" goes out as 4 binary bytes holding only 0 or 1.
  std::uint8_t ht_bytes[4] = {static_cast<std::uint8_t>(ht), 0, 0, 0};
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&block);
  for (auto [name, value] : {
           // Memory is divided by 1024 and the remainder dropped; for example, 102400 bytes are
           // written as 100.
           std::pair<const char*, platform::RegValue>{"FreeMem", platform::RegValue::Dword(block.memory / 1024)},
           {"PrinterHT", platform::RegValue::Binary(ht_bytes)},
           {"PrinterDataSize", platform::RegValue::Dword(kPrinterDataSize)},
           {"PrinterData", platform::RegValue::Binary(std::span(raw, kPrinterDataSize))},
       }) {
    // Stops at the first value that cannot be stored; values written before it stay written.
    if (auto st = platform::SetPrinterData(printer, name, value); !st) return st;
  }
  return {};
}

}  // namespace klm::driver
