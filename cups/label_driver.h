// The PAPPL driver of pelu-printer: the printer family at 203 and 300 dpi,
// its label sizes and settings, and the raster and raw callbacks that send
// each job through libpelu.
#ifndef PELU_CUPS_LABEL_DRIVER_H
#define PELU_CUPS_LABEL_DRIVER_H

#include <pappl/pappl.h>

namespace pelucups {

// The drivers offered, for papplMainloop.
pappl_pr_driver_t *label_drivers(int *count);

// papplMainloop's driver callback: fills in the driver data of one printer.
bool fill_driver_data(pappl_system_t *system, const char *driver_name,
                      const char *device_uri, const char *device_id,
                      pappl_pr_driver_data_t *data, ipp_t **attributes,
                      void *context);

}  // namespace pelucups

#endif
