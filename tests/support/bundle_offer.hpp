#pragma once
// A fake service announcing a web-UI bundle: `version` with `archive` served at /bundle.zip, and
// the archive's digest, or `sha` in its place.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"
#include "support/sha256_hex.hpp"

namespace zelt::test {

inline void offer_bundle(FakeService& service, const std::string& version,
                         const std::string& archive, std::optional<std::string> sha = {}) {
  const nlohmann::json reply = {{"version", version},
                                {"sha256", sha ? *sha : sha256_hex(archive)},
                                {"url", service.url() + "/bundle.zip"}};
  service.on("webui/version", FakeReply::json(reply.dump()));
  FakeReply file;
  file.body = archive;
  file.content_type = "application/zip";
  service.on_path("/bundle.zip", file);
}

}  // namespace zelt::test
