#pragma once
// The category commands: the current library's categories listed, created, renamed and deleted,
// each change mirrored to the service where the category is linked and a session is held. The
// mirror is best effort: the local change stands whatever the service answers.

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.hpp"
#include "state/library_index.hpp"

namespace zelt {

// An independent copy, same order: taken under the state lock, used after it is released.
std::vector<Category> clone_categories(const std::vector<Category>& categories);

// Names are equal when they have the same bytes once A-Z are mapped to a-z; every other byte,
// Cyrillic letters included, must match as it is.
bool same_name_ignoring_ascii_case(std::string_view a, std::string_view b);

// [{id, name}, ...] in stored order.
Result<OrderedJson> list_categories(const CommandContext& ctx);
// The name trimmed of Unicode white space ("bad_name" when nothing is left); the category of that
// name if one exists, else a new one: the service's id when signed in and it creates one, else
// a local-only id "c...". Answers {id, name}. A category the service made that the library does
// not keep (the save failed, or an overlapping create of the name kept its own) is deleted there.
Result<OrderedJson> create_category(const CommandContext& ctx, const std::string& name);
// Answers {id as given, trimmed name}, also when no category has that id.
Result<OrderedJson> rename_category(const CommandContext& ctx, const std::string& id,
                                    const std::string& name);
// Removes every category with that id; its documents stay, without a category. Answers true.
Result<Json> delete_category(const CommandContext& ctx, const std::string& id);

}  // namespace zelt
