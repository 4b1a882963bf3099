// pelu-printer's own socket:// device. PAPPL 1.3's reports a job done once
// its bytes sit in the kernel's send buffer, which on a fast link holds a
// whole label job: a printer that dies or resets after taking part of it
// looked like a delivered job. This one knows when the printer has
// acknowledged every byte.
#ifndef PELU_CUPS_SOCKET_DEVICE_H
#define PELU_CUPS_SOCKET_DEVICE_H

#include <pappl/pappl.h>

#include <string>

namespace pelucups {

// Takes over socket:// URIs from PAPPL's own scheme.
void add_socket_device();

// Before a job: a connection that the printer has closed since the last
// job (restarted, or timed out while idle) is made anew, waiting for the
// printer while it is away unless the job is cancelled.
void renew_if_closed(pappl_device_t *device, pappl_job_t *job);

// Waits until the printer has acknowledged every byte written to the
// device; true at once for devices of other schemes. Gives up when the
// connection fails or the printer takes nothing for a while, with the
// reason in why.
bool confirm_delivery(pappl_device_t *device, std::string &why);

}  // namespace pelucups

#endif
