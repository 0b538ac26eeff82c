// File names as lenshost prints them: one that holds a control character is quoted as coreutils' ls and cp quote
// names (shell-escape), so that every message stays one line and the name can be pasted back into a shell.
#pragma once

#include <string>

namespace hostsim {

// `name` as it is when it holds no control character; else quoted for a POSIX shell, the control characters as
// $'...' escapes: "a\nb" gives 'a'$'\n''b', "it's\t" gives 'it'\''s'$'\t'.
std::string quotedName(const std::string& name);

} // namespace hostsim
