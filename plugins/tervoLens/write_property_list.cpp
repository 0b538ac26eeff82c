// Build step: writes the effect's property list beside the module.
#include <cstdio>

#include "plugins/tervoLens/property_list.h"

// Writes the serialised property list to the path given as the one argument, returning 2 for wrong
// usage and 1 when the file cannot be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_property_list OUTPUT\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = plugin::propertyListBytes();
    FILE* file = std::fopen(argv[1], "wb");
    // Closing is checked too, because buffered bytes may fail to reach the disk only then.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "write_property_list: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
