#include "api/cloud_account.hpp"

#include "state/app_state.hpp"
#include "state/library_names.hpp"

namespace zelt {

CloudAccount current_cloud_account(AppState& state) {
  auto inner = state.inner.lock();
  return current_cloud_account_locked(state, *inner);
}

// Snapshots the library, server URL and token from one locked view. The token is kept only if the
// library name derived from the current server and user id equals the library in use.
CloudAccount current_cloud_account_locked(const AppState& state, const StateInner& inner) {
  CloudAccount account{inner.library, inner.settings.server_url, std::nullopt};
  if (inner.session.token &&
      library_name(server_tag(inner.settings.server_url), state.user_id.load()) == inner.library)
    account.token = inner.session.token;
  return account;
}

}  // namespace zelt
