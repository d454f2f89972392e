#pragma once
// After a sign-in: the account's local categories brought into line with the service's list.

#include <string>

#include "util/result.hpp"

namespace zelt {

class AppState;

// Every service category joins the local list (in the service's order, with its name); a local
// category matches the first entry of the same name ignoring A-Z case, or is created on the
// service, and its documents follow it to the service's id. A category the service refuses to
// create keeps its id. Categories other commands add meanwhile are kept. Stops, changing
// nothing, when the session it runs for has been replaced. "not_logged_in" for an empty token.
Status sync_categories(AppState& state, const std::string& token);

}  // namespace zelt
