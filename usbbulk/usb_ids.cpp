// The run-time choice of the printer's USB ids.
#include "usb_ids.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "error.h"
#include "pelu.h"

namespace pelu::usb {
namespace {

constexpr char kDeviceVariable[] = "PELU_USB_DEVICE";

// Empty until choose_printer_id accepts a pair; from then on it outranks the environment variable.
std::optional<DeviceId> chosen;

// One to four hex digits, the whole text.
std::optional<std::uint16_t> parse_hex_id(const char *first, const char *last) {
  // Four digits at most keep the value within 0xffff, so the cast below loses nothing.
  if (last - first < 1 || last - first > 4) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(first, last, value, 16);
  // Parsing stops at the first character that is not hex: "12g4" yields 0x12 with end at 'g', and
  // is refused.
  if (error != std::errc() || end != last) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Splits at the first colon, so "12ab:3" gives 0x12ab and 0x0003. A second colon falls into the
// product text and fails there.
std::optional<DeviceId> parse_device_id(const char *text) {
  const char *colon = std::strchr(text, ':');
  if (colon == nullptr) return std::nullopt;
  const auto vendor = parse_hex_id(text, colon);
  const auto product = parse_hex_id(colon + 1, text + std::strlen(text));
  if (!vendor || !product) return std::nullopt;
  return DeviceId{*vendor, *product};
}

// Checked before narrowing to 16 bits, where 0x10000 would turn into 0.
bool is_id(int value) {
  return value >= 0 && value <= 0xffff;
}

}  // namespace

int choose_printer_id(int vendor, int product) {
  if (!is_id(vendor) || !is_id(product)) {
    return fail(PELU_ERR_BAD_ARGUMENT,
                "USB ids must lie in 0..0xffff: vendor %d, product %d", vendor,
                product);
  }
  // Reached only when both ids pass; a refused call leaves the earlier choice standing.
  chosen = DeviceId{static_cast<std::uint16_t>(vendor),
                    static_cast<std::uint16_t>(product)};
  return 1;
}

std::optional<DeviceId> printer_id_to_open() {
  if (chosen) return chosen;
  const char *variable = std::getenv(kDeviceVariable);
  // An empty variable counts as unset, not as malformed.
  if (variable == nullptr || *variable == '\0') return kDefaultPrinterId;
  const auto parsed = parse_device_id(variable);
  if (!parsed) {
    fail(PELU_ERR_BAD_ARGUMENT, "%s is '%s'; it must be VVVV:PPPP in hex",
         kDeviceVariable, variable);
  }
  return parsed;
}

// Follows the same precedence as printer_id_to_open but records no error.
DeviceId printer_id() {
  if (chosen) return *chosen;
  const char *variable = std::getenv(kDeviceVariable);
  if (variable == nullptr) return kDefaultPrinterId;
  return parse_device_id(variable).value_or(kDefaultPrinterId);
}

}  // namespace pelu::usb

int pelu_set_usb_device(int vendor_id, int product_id) {
  return pelu::usb::choose_printer_id(vendor_id, product_id);
}
