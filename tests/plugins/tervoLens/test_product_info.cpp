// The product information table: every item for the product key, and the refusal of any other key.
#include <gtest/gtest.h>

#include "plugins/tervoLens/product_info.h"

TEST(ProductInfo, ItemsAndOtherKeys) {
    struct Item {
        QString (*function)(const QString&);
        const char* value;
    };
    // Some rows share text, so a version bump touches several: build 5681 also stands in "1.0.0
    // build 5681", and major version 1 also ends the registry name.
    const Item items[] = {
        {&qstrGetProductList, "tervoLens"},
        {&qstrGetProductName, "tervo lens importer for AE"},
        {&qstrGetProductBuildNumber, "5681"},
        {&qstrGetProductVersion, "1.0.0"},
        {&qstrGetProductMajorVersion, "1"},
        {&qstrGetLongProductVersion, "1.0.0 build 5681"},
        {&qstrGetFileExtension, ".tervoshape4ae"},
        {&qstrGetRegistryProductName, "tervo lens importer for AE 1"},
        {&qstrGetProductDocDir, "help"},
        {&qstrGetTargetOS, "win_x86_64"},
    };
    // Matching must be exact in case, spaces and length. The explicit size 10 keeps the trailing
    // NUL after the nine letters, which a plain literal would drop.
    const QString otherKeys[] = {"TERVOLENS", "tervolens", "TervoLens", "", " tervoLens", "tervoLens ",
                                 QString(), QString::fromUtf8("tervoLens\0", 10)};
    // Function pointers print no name, so the expected value identifies a failing row.
    for (const Item& item : items) {
        SCOPED_TRACE(item.value);
        EXPECT_EQ(item.function("tervoLens"), QString(item.value));
        for (const QString& key : otherKeys) EXPECT_EQ(item.function(key), QString("INVALID PRODUCT")) << key.size();
    }
}
