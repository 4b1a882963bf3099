// Several printers in one process. The specified calls keep working on the
// globals; a record holds another connection's values while it is not
// current, and selecting swaps them in.
#include "printer_record.h"

#include <new>
#include <unordered_set>

#include "error.h"
#include "gather.h"
#include "pelu.h"
#include "send_timeout.h"
#include "transport_routes.h"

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
  state.routes = save_routes();
  state.gather = gather_setting();
  state.send_timeout_ms = send_timeout_ms();
  return state;
}

void restore_transport(const TransportState &state) {
  nowConn = state.conn;
  restore_routes(state.routes);
  restore_gather_setting(state.gather);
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
