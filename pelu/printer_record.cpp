// Several printers in one process. The specified calls keep working on the
// globals; a record holds another connection's values while it is not
// current, and selecting swaps them in.
#include "printer_record.h"

#include <new>
#include <unordered_set>

#include "error.h"
#include "fd_route.h"
#include "gather.h"
#include "pelu.h"
#include "send_timeout.h"
#include "usb_transport.h"

struct pelu_printer {
  pelu::TransportState state;
};

namespace pelu {
namespace {

// The process's own first record: what the globals held before any
// selection, so programs that never select see no change.
pelu_printer own_record;
pelu_printer *current = &own_record;
// Records handed out and not yet freed, so a stale or foreign pointer is
// refused instead of being written through.
std::unordered_set<pelu_printer *> live_records;

bool known(pelu_printer *record) {
  return record == &own_record || live_records.count(record) != 0;
}

pelu_printer *new_record() {
  try {
    auto *record = new pelu_printer{};
    try {
      live_records.insert(record);
    } catch (const std::bad_alloc &) {
      delete record;
      throw;
    }
    return record;
  } catch (const std::bad_alloc &) {
    fail(PELU_ERR_NO_MEMORY, "out of memory for a printer record");
    return nullptr;
  }
}

void make_current(pelu_printer *record) {
  if (record == current) return;
  current->state = capture_transport();
  restore_transport(record->state);
  current = record;
}

int select_record(pelu_printer *record) {
  if (record == nullptr) record = &own_record;
  if (!known(record)) {
    return fail(PELU_ERR_BAD_ARGUMENT,
                "not a printer record of this library (freed already?)");
  }
  make_current(record);
  return 1;
}

void free_record(pelu_printer *record) {
  if (record == nullptr || record == &own_record) return;
  if (live_records.erase(record) == 0) {
    fail(PELU_ERR_BAD_ARGUMENT,
         "not a printer record of this library (freed already?)");
    return;
  }
  // The freed record's globals die with it; the own record's come back.
  if (record == current) {
    restore_transport(own_record.state);
    current = &own_record;
  }
  delete record;
}

}  // namespace

TransportState capture_transport() {
  TransportState state;
  state.conn = nowConn;
  state.socket = m_Socket;
  state.usb_handle = dev_handle;
  state.usb_context = ctx;
  state.endpoint_in = EP_in;
  state.endpoint_out = EP_out;
  state.handed_descriptor = handed_descriptor();
  state.device_file = fd_halvo;
  state.device_file_flags = flags;
  state.device_file_owned = device_file_owned();
  state.gather = gather_setting();
  state.usb_device_owned = usb::deviceOwned();
  state.send_timeout_ms = send_timeout_ms();
  return state;
}

void restore_transport(const TransportState &state) {
  nowConn = state.conn;
  m_Socket = state.socket;
  dev_handle = state.usb_handle;
  ctx = state.usb_context;
  EP_in = state.endpoint_in;
  EP_out = state.endpoint_out;
  hand_descriptor(state.handed_descriptor);
  fd_halvo = state.device_file;
  flags = state.device_file_flags;
  set_device_file_owned(state.device_file_owned);
  restore_gather_setting(state.gather);
  usb::setDeviceOwned(state.usb_device_owned);
  restore_send_timeout(state.send_timeout_ms);
}

}  // namespace pelu

pelu_printer *pelu_printer_new(void) {
  return pelu::new_record();
}

int pelu_printer_select(pelu_printer *printer) {
  return pelu::select_record(printer);
}

void pelu_printer_free(pelu_printer *printer) {
  pelu::free_record(printer);
}
