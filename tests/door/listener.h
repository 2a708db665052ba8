#pragma once
// A server the door's tests and benchmarks call on 127.0.0.1, listening on a
// port the kernel picked, so that runs of the suites side by side on one
// machine never meet: the server names its port on its standard output,
// as door_launcher does ("listening on 127.0.0.1:PORT") and socat does when
// its notices go there (SocatWords).

#include <sys/types.h>

#include <string>
#include <vector>

namespace doortest {

class Listener {
  public:
    /* Starts args in a process group of its own in folder, on one
       processor, standard error appended to log, and returns once its standard output has named the
       port. Throws when it ends or names none within 10 seconds. */
    Listener(const std::vector<std::string> &args, const std::string &folder, const std::string &log);
    ~Listener(); /* The server and its children stopped (SIGTERM to the group), waited for. */
    Listener(Listener &&other) noexcept : pid_(other.pid_), port_(other.port_) { other.pid_ = -1; }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    int Port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

/* socat's command line for a Listener whose every connection runs exec (a
   socat address such as "EXEC:program args"), on 127.0.0.1 at a port the
   kernel picks; socat's notices on its standard output, where the first
   names the port. */
std::vector<std::string> SocatWords(const std::string &exec);

} // namespace doortest
