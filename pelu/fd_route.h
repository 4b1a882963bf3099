// The descriptor route (nowConn == 2): either a descriptor the application
// handed over with pelu_set_descriptor or the device file that OpenDriver
// opened. Its route record is kFdRoute (route.h).
#ifndef PELU_FD_ROUTE_H
#define PELU_FD_ROUTE_H

namespace pelu {

// True while OpenDriver's descriptor (fd_halvo) is open and the library's.
bool device_file_open();
// Whether fd_halvo is the library's own open device file; a printer record
// that is made current brings its own.
bool device_file_owned();
void set_device_file_owned(bool owned);

}  // namespace pelu

#endif  // PELU_FD_ROUTE_H
