// Property-list reading: version 0, a count, then vendor, key, id, length and a value padded to four bytes.
#include "host/pipl_reader.h"

#include <cstdio>
#include <cstring>

#include "host/quoted_name.h"

namespace hostsim {

namespace {

// Turns the bytes of a property list into records and looks their values up by key. read loads the
// file and hands it to parse, which replaces the records held before; when parse fails partway,
// those already read stay in the list, so its result decides whether they count. The typed getters
// go through find, so the first record with a key wins, and they refuse a value of the wrong
// shape. Numbers are put together byte by byte here, which makes them independent of the machine's
// byte order and alignment.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

bool PropertyList::read(const std::string& path, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) {
        *error = aboutFile("cannot open the property list ", path, "");
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() < (1u << 20))
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return parse(bytes, error);
}

bool PropertyList::parse(const std::vector<uint8_t>& bytes, std::string* error) {
    m_properties.clear();
    if (bytes.size() < 8 || le32(&bytes[0]) != 0) {
        *error = "property list: no version 0 header";
        return false;
    }
    // The count is not used to reserve memory, so an overlarge one just fails at the first missing
    // record.
    const uint32_t count = le32(&bytes[4]);
    size_t at = 8;
    for (uint32_t i = 0; i < count; ++i) {
        // The position never passes the end, so this subtraction cannot wrap.
        if (bytes.size() - at < 16) {
            *error = "property list: property " + std::to_string(i) + " runs past the end";
            return false;
        }
        PiplProperty p;
        p.vendor = le32(&bytes[at]);
        p.key = le32(&bytes[at + 4]);
        p.id = int32_t(le32(&bytes[at + 8]));
        const uint64_t length = le32(&bytes[at + 12]);
        // Computed in 64 bits, since adding 3 to a length near the 32-bit limit would wrap to a
        // small number. A length of 5 pads to 8: five bytes are kept and the position moves by
        // eight.
        const uint64_t padded = (length + 3) / 4 * 4;
        at += 16;
        if (padded > bytes.size() - at) {
            *error = "property list: value of property " + std::to_string(i) + " runs past the end";
            return false;
        }
        p.value.assign(bytes.begin() + long(at), bytes.begin() + long(at + length));
        at += size_t(padded);
        m_properties.push_back(std::move(p));
    }
    if (at != bytes.size()) {
        *error = "property list: bytes after the last property";
        return false;
    }
    return true;
}

const PiplProperty* PropertyList::find(uint32_t key) const {
    for (const PiplProperty& p : m_properties)
        if (p.key == key) return &p;
    return nullptr;
}

// Takes four or two bytes, the shorter zero-extended: ff ff gives 65535.
bool PropertyList::number(uint32_t key, uint32_t* value) const {
    const PiplProperty* p = find(key);
    if (!p) return false;
    if (p->value.size() == 4) *value = le32(p->value.data());
    else if (p->value.size() == 2) *value = uint32_t(p->value[0]) | uint32_t(p->value[1]) << 8;
    else return false;
    return true;
}

// The value must end in its only zero byte; a lone zero gives an empty text.
bool PropertyList::zeroText(uint32_t key, std::string* text) const {
    const PiplProperty* p = find(key);
    if (!p || p->value.empty() || p->value.back() != 0) return false;
    text->assign(p->value.begin(), p->value.end() - 1);
    return text->find('\0') == std::string::npos;
}

// The first byte must count exactly the bytes after it: 02 61 62 gives "ab".
bool PropertyList::lengthText(uint32_t key, std::string* text) const {
    const PiplProperty* p = find(key);
    if (!p || p->value.empty() || size_t(p->value[0]) + 1 != p->value.size()) return false;
    text->assign(p->value.begin() + 1, p->value.end());
    return true;
}

} // namespace hostsim
