#pragma once
// The account a piece of cloud work starts under. An upload waits for the service long enough
// for the user to sign out, sign in to another account or move to another server: what it sends
// later still goes to that account's service with that account's token, and its result lands in
// that account's library, never in whichever one is current by then.

#include <optional>
#include <string>

namespace zelt {

class AppState;
struct StateInner;

struct CloudAccount {
  std::string library;               // its library's name (state/library_names.hpp)
  std::string server_url;            // the service the token came from
  std::optional<std::string> token;  // none when signed out
};

// The current account, taken under one hold of the state lock.
CloudAccount current_cloud_account(AppState& state);
// The same with the lock already held, as `inner`. A token is given only while the settings
// still name the server the library belongs to: between a change of server and the end of the
// session it started, the token must not be sent to the new one.
CloudAccount current_cloud_account_locked(const AppState& state, const StateInner& inner);

}  // namespace zelt
