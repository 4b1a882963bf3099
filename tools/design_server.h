// The designer's HTTP server (libmicrohttpd), on one thread of its own that
// also makes every engine call. It answers only requests that carry its
// token (the page's query parameter, then the cookie and header the page
// sends) and name the host it listens on, so neither another local user
// without the printed address nor a page elsewhere that points its own name
// at this address (DNS rebinding) can reach the label.
#ifndef PELU_TOOL_DESIGN_SERVER_H
#define PELU_TOOL_DESIGN_SERVER_H

#include <memory>
#include <string>

#include "design_session.h"

namespace pelu::cli {

class DesignServer {
 public:
  // Listens on `listen` ("HOST:PORT", "[IPv6]:PORT"; port 0 picks a free
  // one). Throws UsageError with the reason when it cannot.
  DesignServer(DesignSession &session, const std::string &listen);
  ~DesignServer();
  DesignServer(const DesignServer &) = delete;
  DesignServer &operator=(const DesignServer &) = delete;

  // The address to open, token included.
  std::string url() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelu::cli

#endif
