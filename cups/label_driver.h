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

// Registers the PNG reader for image/png and the time-out for jobs whose
// document never comes.
void add_job_filters(pappl_system_t *system, int timeout_seconds);

// The autoadd callback: the driver for a device of this family, from its
// IEEE 1284 device ID; null for any other device.
const char *driver_for_device(const char *device_info, const char *device_uri,
                              const char *device_id, void *data);

}  // namespace pelucups

#endif
