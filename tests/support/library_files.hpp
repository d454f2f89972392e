#pragma once
// Where account uid's library lies on the server that the state's settings name now, relative to
// the data directory: "index-<library name>.json" and "docs/<library name>".

#include <cstdint>
#include <string>

#include "state/app_state.hpp"
#include "state/library_names.hpp"

namespace zelt::test {

inline std::string index_file(AppState& state, std::uint64_t uid) {
  return "index-" + library_name(server_tag(state.settings().server_url), uid) + ".json";
}

inline std::string docs_folder(AppState& state, std::uint64_t uid) {
  return "docs/" + library_name(server_tag(state.settings().server_url), uid);
}

}  // namespace zelt::test
