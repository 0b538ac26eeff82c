// The product information table.
#include "plugins/tervoLens/product_info.h"

namespace {

// Answers product queries from the header's table, which is expanded there into declarations and
// here into definitions that all pass through one key check.
QString productItem(const QString& productKey, const char* value) {
    if (productKey == QLatin1String("tervoLens")) return QString::fromLatin1(value);
    return QStringLiteral("INVALID PRODUCT");
}

} // namespace

#define TERVO_DEFINE_PRODUCT_INFO(function, value) \
    QString function(const QString& productKey) { return productItem(productKey, value); }
TERVO_PRODUCT_INFO_TABLE(TERVO_DEFINE_PRODUCT_INFO)
#undef TERVO_DEFINE_PRODUCT_INFO
