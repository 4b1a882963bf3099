/*
 * Keeps one entry per printer and job under ledger_mutex: the JobRun that inserts it becomes the
 * owner and waits for the printer's mutex, while runs of that job on other threads sleep on
 * job_ended until finish() stores the outcome.
 */
#include "job_ledger.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <utility>

namespace pelucups {
namespace {

using JobKey = std::pair<int, int>;  // printer id, job id

struct Entry {
  std::thread::id owner;
  bool done = false;
  bool ok = false;
};

// Ended jobs are remembered long enough for any late repeat: far more
// than a printer keeps active at once.
constexpr size_t kRememberedJobs = 4096;

std::mutex ledger_mutex;
std::condition_variable job_ended;
std::map<JobKey, Entry> entries;
std::deque<JobKey> ended_order;
std::map<int, std::mutex> printer_mutexes;

void forget_oldest() {
  while (ended_order.size() > kRememberedJobs) {
    entries.erase(ended_order.front());
    ended_order.pop_front();
  }
}

}  // namespace

JobRun::JobRun(pappl_job_t *job)
    : printer_id_(papplPrinterGetID(papplJobGetPrinter(job))),
      job_id_(papplJobGetID(job)) {
  std::unique_lock lock(ledger_mutex);
  JobKey key{printer_id_, job_id_};
  auto [entry, fresh] = entries.try_emplace(key);
  if (fresh) {
    entry->second.owner = std::this_thread::get_id();
    owner_ = prints_ = true;
    std::mutex &printer = printer_mutexes[printer_id_];
    // The map's nodes stay put, so the reference remains valid after the unlock. Waiting for the
    // printer with ledger_mutex held would block a nested JobRun in the run that has the printer,
    // which could then never finish.
    lock.unlock();
    printer_hold_ = std::unique_lock(printer);
    return;
  }
  if (entry->second.owner == std::this_thread::get_id() &&
      !entry->second.done) {
    prints_ = true;  // nested in this thread's own run
    return;
  }
  job_ended.wait(lock, [&] {
    auto found = entries.find(key);
    return found == entries.end() || found->second.done;
  });
  // An entry already forgotten by the time this thread wakes counts as a failed outcome.
  auto found = entries.find(key);
  first_outcome_ = found != entries.end() && found->second.ok;
}

void JobRun::finish(bool ok) {
  // Nested and repeated runs stop here, so only the owner ends the job, and only its first call
  // counts.
  if (!owner_ || finished_) return;
  finished_ = true;
  if (printer_hold_.owns_lock()) printer_hold_.unlock();
  std::lock_guard lock(ledger_mutex);
  Entry &entry = entries[{printer_id_, job_id_}];
  entry.done = true;
  entry.ok = ok;
  ended_order.push_back({printer_id_, job_id_});
  forget_oldest();
  job_ended.notify_all();
}

JobRun::~JobRun() {
  finish(false);
}

}  // namespace pelucups
