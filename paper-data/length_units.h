// Lengths of the package and the one place they are converted. Units:
//   0.1 mm     ("TenthMm")        DEVMODE public part, catalogue, display in mm
//   0.01 mm    ("HundredthMm")    user label formats
//   0.01 inch  ("HundredthInch")  display in inches
//   dots at a resolution in dots per inch ("Dots", with its `dpi`)
//   0.001 mm   ("Micrometres")    the spooler's forms
// All integer arithmetic. The plain conversions are exact and round half up
// (x.5 goes up) for non-negative lengths and a positive dpi. The others say
// in their name and comment how they round; a caller uses one of them only
// where stored values were made with that rounding and must keep matching.
#pragma once

#include <cstdint>

namespace klm::units {

inline constexpr std::int64_t kTenthMmPerInch = 254;

// Exact, half up --------------------------------------------------------------

constexpr std::int64_t DotsFromTenthMm(std::int64_t tenth_mm, std::int64_t dpi) {
  return (tenth_mm * dpi + kTenthMmPerInch / 2) / kTenthMmPerInch;
}

constexpr std::int64_t TenthMmFromDots(std::int64_t dots, std::int64_t dpi) {
  return (dots * 25400 / dpi + 50) / 100;
}

// Whole millimetres.
constexpr std::int64_t MmFromDots(std::int64_t dots, std::int64_t dpi) {
  return (dots * kTenthMmPerInch + 5 * dpi) / (10 * dpi);
}

constexpr std::int64_t DotsFromHundredthInch(std::int64_t hundredth_inch, std::int64_t dpi) {
  return (hundredth_inch * dpi * 10 + 500) / 1000;
}

constexpr std::int64_t HundredthInchFromDots(std::int64_t dots, std::int64_t dpi) {
  return (dots * 10000 / dpi + 50) / 100;
}

// Fixed lengths are kept in 0.00001 inch, so that they convert to dots at any
// resolution without a millimetre rounding in between.
constexpr std::int64_t DotsFromHundredThousandthInch(std::int64_t value, std::int64_t dpi) {
  return (dpi * value + 50000) / 100000;
}

constexpr std::int64_t HundredthInchFromTenthMm(std::int64_t tenth_mm) {
  return (tenth_mm * 100 + kTenthMmPerInch / 2) / kTenthMmPerInch;
}

constexpr std::int64_t TenthMmFromHundredthInch(std::int64_t hundredth_inch) {
  return (hundredth_inch * kTenthMmPerInch + 50) / 100;
}

constexpr std::int64_t TenthMmFromHundredthMm(std::int64_t hundredth_mm) {
  return (hundredth_mm + 5) / 10;
}

constexpr std::int64_t HundredthInchFromHundredthMm(std::int64_t hundredth_mm) {
  return (hundredth_mm * 1000 / kTenthMmPerInch + 50) / 100;
}

constexpr std::int64_t MicrometresFromTenthMm(std::int64_t tenth_mm) { return tenth_mm * 100; }

constexpr std::int64_t HundredthMmFromTenthMm(std::int64_t tenth_mm) { return tenth_mm * 10; }

// Whole millimetres.
constexpr std::int64_t MmFromTenthMm(std::int64_t tenth_mm) { return (tenth_mm + 5) / 10; }

// The same length at another resolution.
constexpr std::int64_t RescaleDots(std::int64_t dots, std::int64_t from_dpi, std::int64_t to_dpi) {
  return (dots * to_dpi + from_dpi / 2) / from_dpi;
}

constexpr std::int64_t ThousandthInchFromMicrometres(std::int64_t micrometres) {
  return (micrometres * 10 + kTenthMmPerInch / 2) / kTenthMmPerInch;
}

// PostScript points (1/72 inch) in hundredths, as printer descriptions give sizes.
constexpr std::int64_t HundredthPointsFromTenthMm(std::int64_t tenth_mm) {
  return (tenth_mm * 7200 + kTenthMmPerInch / 2) / kTenthMmPerInch;
}

// Other roundings ---------------------------------------------------------------

// Through whole 0.0001 inch (truncated), then half up to dots: up to one dot
// below DotsFromTenthMm. The label lengths in dots of a DEVMODE are made so.
constexpr std::int64_t DotsFromTenthMmStepped(std::int64_t tenth_mm, std::int64_t dpi) {
  return (dpi * (tenth_mm * 10000 / kTenthMmPerInch) + 5000) / 10000;
}

// Through whole 0.00001 inch (truncated), then to the nearest 0.1 mm with an
// exact half going down.
constexpr std::int64_t TenthMmFromDotsStepped(std::int64_t dots, std::int64_t dpi) {
  const std::int64_t v = dots * 100000 / dpi * kTenthMmPerInch;
  return v / 100000 + (v % 100000 > 50000 ? 1 : 0);
}

// Through 0.01 mm, each step half up: up to 0.1 mm above
// TenthMmFromHundredthInch. An accepted label length is made so.
constexpr std::int64_t HundredthMmFromHundredthInch(std::int64_t hundredth_inch) {
  return (hundredth_inch * 25400 + 500) / 1000;
}

// To 0.01 mm, up only when the remainder in 0.00001 mm exceeds 503: the
// user label formats' lengths and feeds typed in inches are stored so.
constexpr std::int64_t HundredthMmFromHundredthInchAbove503(std::int64_t hundredth_inch) {
  const std::int64_t product = hundredth_inch * 25400;
  return product / 1000 + (product % 1000 > 503 ? 1 : 0);
}

// Toward zero.
constexpr std::int64_t TenthMmFromDotsTruncated(std::int64_t dots, std::int64_t dpi) {
  return dots * kTenthMmPerInch / dpi;
}

constexpr std::int64_t TenthMmFromHundredthMmTruncated(std::int64_t hundredth_mm) {
  return hundredth_mm / 10;
}

constexpr std::int64_t TenthMmFromMicrometresTruncated(std::int64_t micrometres) {
  return micrometres / 100;
}

// The same length at another resolution, toward zero.
constexpr std::int64_t RescaleDotsTruncated(std::int64_t dots, std::int64_t from_dpi, std::int64_t to_dpi) {
  return dots * to_dpi / from_dpi;
}

}  // namespace klm::units
