#pragma once
// The system's description of an errno value ("No space left on device"), always in English.
// The window's toolkit switches the process to the user's locale, where strerror would answer
// in the user's language, and the page recognises some of these texts (a full disk) to say them
// in its own words.

#include <string>

namespace zelt {

std::string errno_text(int err);

}  // namespace zelt
