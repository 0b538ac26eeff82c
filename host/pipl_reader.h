// Reads an effect's property list (the file beside the module) the way a host does before loading the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

// A four-character code as the number ('k' << 24 | 'i' << 16 | 'n' << 8 | 'd').
constexpr uint32_t fourCharCode(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

struct PiplProperty {
    uint32_t vendor = 0;
    uint32_t key = 0;
    int32_t id = 0;
    std::vector<uint8_t> value; // without its padding
};

class PropertyList {
public:
    // False with a reason when the file is missing, short, or its lengths run past its end.
    bool read(const std::string& path, std::string* error);
    bool parse(const std::vector<uint8_t>& bytes, std::string* error);

    const std::vector<PiplProperty>& properties() const { return m_properties; }
    const PiplProperty* find(uint32_t key) const;
    // A 32-bit little-endian number (or a 16-bit one for a 2-byte value).
    bool number(uint32_t key, uint32_t* value) const;
    // A zero-terminated text, or a length-prefixed one.
    bool zeroText(uint32_t key, std::string* text) const;
    bool lengthText(uint32_t key, std::string* text) const;

private:
    std::vector<PiplProperty> m_properties;
};

} // namespace hostsim
