#pragma once
// The settings of the two shared HTTP clients of the application state. Plain data so that the
// request core can build its transfers from it.

#include <chrono>
#include <string>

namespace zelt {

inline constexpr const char* kUserAgent = "zelt-marovin/0.1";

struct HttpClientConfig {
  // Whole-request limit: from the start of connecting until the reply body has been read.
  std::chrono::seconds timeout{60};
  std::string user_agent = kUserAgent;
};

// Service calls.
inline HttpClientConfig api_client_config() {
  return {std::chrono::seconds{60}, kUserAgent};
}
// The web-UI bundle download.
inline HttpClientConfig download_client_config() {
  return {std::chrono::seconds{600}, kUserAgent};
}

}  // namespace zelt
