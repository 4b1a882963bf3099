// pelu-printer: a PAPPL Printer Application that presents label printers
// of this family as driverless IPP Everywhere printers.
#include <pappl/pappl.h>

#include "label_driver.h"
#include "pelu.h"

int main(int argc, char *argv[]) {
  // Fewer, larger sends into the device bridge: a graphic's header and rows
  // go in one.
  pelu_set_gather(1);
  int driver_count = 0;
  pappl_pr_driver_t *drivers = pelucups::label_drivers(&driver_count);
  // PAPPL 1.3 needs a footer: its web pages look one up even when none is
  // given, and crash.
  return papplMainloop(argc, argv, PELU_VERSION, "pelu-printer " PELU_VERSION,
                       driver_count, drivers, nullptr,
                       pelucups::fill_driver_data, nullptr, nullptr, nullptr,
                       nullptr, nullptr);
}
