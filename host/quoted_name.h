// File names as lenshost prints them: one that holds a control character is quoted as coreutils' ls and cp quote
// names (shell-escape), so that every message stays one line and the name can be pasted back into a shell.
#pragma once

#include <string>

namespace hostsim {

// `name` as it is when it holds no control character; else quoted for a POSIX shell, the control characters as
// $'...' escapes: "a\nb" gives 'a'$'\n''b', "it's\t" gives 'it'\''s'$'\t'.
std::string quotedName(const std::string& name);

// The words lenshost says about a file, its name quoted as above: `before`, the name, `after`. Every message that
// names a file is made here, so that none prints a name as it stands.
std::string aboutFile(const std::string& before, const std::string& path, const std::string& after);
// "cannot read NAME: why" and "cannot write NAME: why".
std::string cannotRead(const std::string& path, const std::string& why);
std::string cannotWrite(const std::string& path, const std::string& why);
// `text` (the file libraries' words, which name a file as they were given it) with each `path` in it quoted.
std::string withNameQuoted(std::string text, const std::string& path);
// `text` with each `path` in it replaced by `name`, quoted as above (a temporary file told by its final name).
std::string withNameShown(std::string text, const std::string& path, const std::string& name);

} // namespace hostsim
