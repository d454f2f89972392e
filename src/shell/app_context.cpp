#include "shell/app_context.hpp"

namespace zelt::shell {

std::string Version::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

AppContext generated_context() {
  AppContext ctx;
  ctx.product_name = "Зельт-маровин";
  ctx.version = Version{ZELT_VERSION_MAJOR, ZELT_VERSION_MINOR, ZELT_VERSION_PATCH};
  ctx.identifier = ZELT_APP_ID;
  ctx.package_name = "zelt-marovin";
  ctx.package_authors = "Zelt-Marovin";
  ctx.package_description = "Зельт-маровин (Zelt-Marovin) - documents read aloud";
  ctx.assets = embedded_assets();
  ctx.icon_key = "/icon.png";
  return ctx;
}

}  // namespace zelt::shell
