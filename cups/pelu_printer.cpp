// pelu-printer: a PAPPL Printer Application that presents label printers
// of this family as driverless IPP Everywhere printers.
#include <pappl/pappl.h>

#include "label_driver.h"

int main(int argc, char *argv[]) {
  int driver_count = 0;
  pappl_pr_driver_t *drivers = pelucups::label_drivers(&driver_count);
  return papplMainloop(argc, argv, PELU_VERSION, nullptr, driver_count, drivers,
                       nullptr, pelucups::fill_driver_data, nullptr, nullptr,
                       nullptr, nullptr, nullptr);
}
