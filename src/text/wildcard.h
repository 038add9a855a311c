// Matching of file names against DOS wildcard patterns.
#pragma once

#include <string_view>

// True when `name` matches `pattern`: "?" stands for exactly one character,
// "*" for any run of characters (none included), every other character for
// itself, with the case of a to z ignored. "." is an ordinary character.
bool wildcard_match(std::string_view pattern, std::string_view name);
