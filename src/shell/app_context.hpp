#pragma once
// The fixed description of the program that the shell is built from: identity, version, the
// origins that get the page interface, the embedded front end and the window icon.

#include <span>
#include <string>

#include "shell/assets.hpp"

namespace zelt::shell {

struct Version {
  unsigned major = 0, minor = 0, patch = 0;
  std::string text() const;
};

struct AppContext {
  std::string product_name;  // also the main window's title
  Version version;           // the program's version
  std::string identifier;    // names the per-user data folder and the desktop entry
  std::string package_name;
  std::string package_authors;
  std::string package_description;
  std::span<const EmbeddedAsset> assets;
  std::string icon_key;  // the asset that gives the default window icon
};

// Built once per run on the context thread.
AppContext generated_context();

}  // namespace zelt::shell
