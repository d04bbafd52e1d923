// The IEEE OUI list in CSV form as downloaded, and the short maker names of its organisations.

#include "fuzztarget.h"

#include "discovery/vendorparsers.h"
#include "discovery/vendorshortname.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const VendorPrefixTables tables = parseIEEECSV(QString::fromUtf8(fuzz::bytes(data, size)));
    for (auto table = tables.cbegin(); table != tables.cend(); ++table) {
        for (auto it = table->cbegin(); it != table->cend(); ++it) {
            VELMORA_FUZZ_CHECK(!it.value().isEmpty(), QString::number(it.key(), 16));
            shortVendorName(it.value());
        }
    }
    return 0;
}
