#include "design.h"

#include <signal.h>

#include "design_server.h"
#include "design_session.h"
#include "own_streams.h"

namespace pelu::cli {

namespace {

// SIGINT and SIGTERM blocked in every thread from here on, then taken by
// the main thread: the server stops between two requests.
class StopRequest {
 public:
  StopRequest() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  }
  ~StopRequest() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopRequest(const StopRequest &) = delete;
  StopRequest &operator=(const StopRequest &) = delete;

  void wait() const {
    int taken = 0;
    sigwait(&signals_, &taken);
  }

 private:
  sigset_t signals_{};
  sigset_t previous_{};
};

}  // namespace

int run_design(const DesignOptions &options) {
  DesignSession session(options);
  StopRequest stop;
  DesignServer server(session, options.listen);
  out() << server.url() << '\n' << std::flush;
  stop.wait();
  return 0;
}

}  // namespace pelu::cli
