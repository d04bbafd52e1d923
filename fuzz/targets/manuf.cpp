// Wireshark's manuf file as downloaded, and the short maker names taken from its organisations.

#include "fuzztarget.h"

#include "discovery/vendorparsers.h"
#include "discovery/vendorshortname.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const VendorPrefixTables tables = parseManuf(QString::fromUtf8(fuzz::bytes(data, size)));
    for (auto table = tables.cbegin(); table != tables.cend(); ++table) {
        // The key of each table is its prefix length in bits, used as the shift below.
        VELMORA_FUZZ_CHECK(table.key() == 24 || table.key() == 28 || table.key() == 36,
                           QString::number(table.key()));
        for (auto it = table->cbegin(); it != table->cend(); ++it) {
            // A prefix must fit its table's length: under 24, 0xFFFFFF shifts to 0 and passes,
            // 0x1000000 shifts to 1 and fails.
            VELMORA_FUZZ_CHECK(it.key() >> table.key() == 0, QString::number(it.key(), 16));
            shortVendorName(it.value());
        }
    }
    return 0;
}
