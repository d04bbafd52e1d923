// The IEEE OUI list in CSV form as downloaded, and the short maker names of its organisations.

#include "fuzztarget.h"

#include "discovery/vendorparsers.h"
#include "discovery/vendorshortname.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const VendorPrefixTables tables = parseIEEECSV(QString::fromUtf8(fuzz::bytes(data, size)));
    for (const VendorPrefixMap& table : tables) {
        for (const QString& organisation : table)
            shortVendorName(organisation);
    }
    return 0;
}
