// The property-list table and its serialisation.
#include "plugins/tervoLens/property_list.h"

#include <cstring>
#include <string>

namespace plugin {

namespace {

// Serialises a fixed table of properties into the bytes the host reads. propertyListBytes writes a
// short header, then walks the table in order; valueBytes encodes each value according to its
// kind, and put32 writes the 32-bit fields. The kind decides whether a row's text or its number is
// used, so the two must agree in each row.
enum class Value { Code, Number32, Number16, LengthText, ZeroText };

struct Property {
    const char* key;
    Value kind;
    const char* text; // code or text
    uint32_t number;
};

// key, kind of value, text, number; in the order the host expects them.
const Property kProperties[] = {
    {"kind", Value::Code, "eFKT", 0},
    {"name", Value::LengthText, "tervo lens", 0},
    {"catg", Value::LengthText, "Distort", 0},
    {"8664", Value::ZeroText, "lensEntry", 0},
    {"wx86", Value::ZeroText, "lensEntry", 0},
    {"ePVR", Value::Number32, nullptr, 2},
    {"eSVR", Value::Number32, nullptr, 13},
    {"eVER", Value::Number32, nullptr, kEffectVersion},
    {"eINF", Value::Number16, nullptr, 0},
    {"eGLO", Value::Number32, nullptr, kOutFlags},
    {"eGL2", Value::Number32, nullptr, kOutFlags2},
    {"eMNA", Value::LengthText, "EKL TervoLensImporter", 0},
    {"aeFL", Value::Number32, nullptr, 8},
};

// The first character lands in the highest byte, so put32 writes the code reversed: "8BIM" becomes
// 0x3842494D and is stored as "MIB8". The uint8_t casts keep a signed char from spreading its sign
// bit.
uint32_t code(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> valueBytes(const Property& p) {
    std::vector<uint8_t> v;
    switch (p.kind) {
    case Value::Code: put32(v, code(p.text)); break;
    case Value::Number32: put32(v, p.number); break;
    case Value::Number16:
        v.push_back(uint8_t(p.number));
        v.push_back(uint8_t(p.number >> 8));
        break;
    case Value::LengthText:
        // The length takes a single byte, so such a text may have at most 255 characters.
        // "Distort" gives 7 and its 7 characters, 8 bytes in all.
        v.push_back(uint8_t(std::strlen(p.text)));
        v.insert(v.end(), p.text, p.text + std::strlen(p.text));
        break;
    case Value::ZeroText: v.insert(v.end(), p.text, p.text + std::strlen(p.text) + 1); break;
    }
    return v;
}

} // namespace

std::vector<uint8_t> propertyListBytes() {
    std::vector<uint8_t> out;
    put32(out, 0);
    put32(out, uint32_t(sizeof kProperties / sizeof *kProperties));
    for (const Property& p : kProperties) {
        const std::vector<uint8_t> value = valueBytes(p);
        put32(out, code("8BIM"));
        put32(out, code(p.key));
        put32(out, 0);
        put32(out, uint32_t(value.size()));
        out.insert(out.end(), value.begin(), value.end());
        // Padding the whole buffer pads the value, because all that precedes it is a multiple of
        // four. "lensEntry" with its zero byte has length 10 and takes 12 bytes.
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

} // namespace plugin
