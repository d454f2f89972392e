// zelt-dev-service: a local stand-in of the account service for development and tests.
// Prints its base URL as the first line of standard output; quits on SIGTERM or SIGINT.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "service.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(devsvc::usage_text().c_str(), stdout);
    return 0;
  }
  auto options = devsvc::parse_options(args);
  if (!options) {
    std::fprintf(stderr, "%s\n%s", options.error().c_str(), devsvc::usage_text().c_str());
    return 2;
  }
  // The signals are taken by a thread of their own; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  auto service = devsvc::Service::start(std::move(*options));
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().c_str());
    return 1;
  }
  std::printf("%s\n", (*service)->base_url().c_str());
  std::fflush(stdout);

  std::thread watcher([&] {
    int signal = 0;
    sigwait(&signals, &signal);
    (*service)->stop();
  });
  (*service)->wait();
  watcher.join();
  return 0;
}
