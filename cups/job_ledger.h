// One job, one run, one label set. PAPPL 1.3 can start the same job on two
// threads at once when jobs arrive together; the second run must neither
// print the job again nor end it differently. A JobRun claims a job for the
// thread that first starts it and holds the printer for that run; a later
// run of the same job waits for the first to end and takes its outcome
// without touching the printer.
#ifndef PELU_CUPS_JOB_LEDGER_H
#define PELU_CUPS_JOB_LEDGER_H

#include <pappl/pappl.h>

#include <mutex>

namespace pelucups {

class JobRun {
 public:
  explicit JobRun(pappl_job_t *job);
  ~JobRun();
  JobRun(const JobRun &) = delete;
  JobRun &operator=(const JobRun &) = delete;

  // True for the one run that prints the job (or a run nested in it on the
  // same thread, which then owns nothing itself).
  bool prints() const { return prints_; }
  // For a repeated run: how the first one ended.
  bool first_outcome() const { return first_outcome_; }
  // Records how the printing run ended; a run that never says failed.
  void finish(bool ok);

 private:
  int printer_id_;
  int job_id_;
  bool owner_ = false;
  bool prints_ = false;
  bool first_outcome_ = false;
  bool finished_ = false;
  std::unique_lock<std::mutex> printer_hold_;
};

}  // namespace pelucups

#endif
