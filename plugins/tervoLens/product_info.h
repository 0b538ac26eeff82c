// What the library tells about the product it belongs to: one exported function per item, keyed by product key.
#pragma once

#include <QString>

#include "ek/ek_export.h"

// function, its value for the product key "tervoLens"
#define TERVO_PRODUCT_INFO_TABLE(X)                                      \
    X(qstrGetProductList, "tervoLens")                                   \
    X(qstrGetProductName, "tervo lens importer for AE")                  \
    X(qstrGetProductBuildNumber, "5681")                                 \
    X(qstrGetProductVersion, "1.0.0")                                    \
    X(qstrGetProductMajorVersion, "1")                                   \
    X(qstrGetLongProductVersion, "1.0.0 build 5681")                     \
    X(qstrGetFileExtension, ".tervoshape4ae")                            \
    X(qstrGetRegistryProductName, "tervo lens importer for AE 1")        \
    X(qstrGetProductDocDir, "help")                                      \
    X(qstrGetTargetOS, "win_x86_64")

// Each answers its value for exactly "tervoLens" (case matters) and "INVALID PRODUCT" for any other key.
#define TERVO_DECLARE_PRODUCT_INFO(function, value) EK_EXPORT QString function(const QString& productKey);
TERVO_PRODUCT_INFO_TABLE(TERVO_DECLARE_PRODUCT_INFO)
#undef TERVO_DECLARE_PRODUCT_INFO
