// Shell-escape quoting of file names that hold control characters, and the words about a file built around it.
#include "host/quoted_name.h"

#include <algorithm>
#include <cstdio>

namespace hostsim {

namespace {

bool isControl(char c) { return (unsigned char)c < 0x20 || c == 0x7f; }

// A run of control characters as one $'...' word: the C escapes where there is one, else three octal digits.
std::string escaped(const std::string& run) {
    std::string text = "$'";
    for (char c : run) {
        switch (c) {
        case '\a': text += "\\a"; break;
        case '\b': text += "\\b"; break;
        case '\t': text += "\\t"; break;
        case '\n': text += "\\n"; break;
        case '\v': text += "\\v"; break;
        case '\f': text += "\\f"; break;
        case '\r': text += "\\r"; break;
        default: {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", unsigned((unsigned char)c));
            text += octal;
        }
        }
    }
    return text + "'";
}

// A run of other characters in single quotes, each quote in it as \' between them.
std::string singleQuoted(const std::string& run) {
    std::string text;
    size_t at = 0;
    for (size_t quote; (quote = run.find('\'', at)) != std::string::npos; at = quote + 1) {
        if (quote > at) text += "'" + run.substr(at, quote - at) + "'";
        text += "\\'";
    }
    if (at < run.size()) text += "'" + run.substr(at) + "'";
    return text;
}

} // namespace

std::string quotedName(const std::string& name) {
    if (std::none_of(name.begin(), name.end(), isControl)) return name;
    std::string text;
    for (size_t at = 0; at < name.size();) {
        const bool control = isControl(name[at]);
        size_t end = at;
        while (end < name.size() && isControl(name[end]) == control) ++end;
        const std::string run = name.substr(at, end - at);
        text += control ? escaped(run) : singleQuoted(run);
        at = end;
    }
    return text;
}

std::string aboutFile(const std::string& before, const std::string& path, const std::string& after) {
    return before + quotedName(path) + after;
}

std::string cannotRead(const std::string& path, const std::string& why) {
    return aboutFile("cannot read ", path, ": " + why);
}

std::string cannotWrite(const std::string& path, const std::string& why) {
    return aboutFile("cannot write ", path, ": " + why);
}

std::string withNameShown(std::string text, const std::string& path, const std::string& name) {
    const std::string shown = quotedName(name);
    if (shown == path) return text;
    for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + shown.size()))
        text.replace(at, path.size(), shown);
    return text;
}

std::string withNameQuoted(std::string text, const std::string& path) { return withNameShown(text, path, path); }

} // namespace hostsim
