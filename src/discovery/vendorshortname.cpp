/*
 * Reduces an organisation name to a short label in two stages. The lower-cased name is first
 * searched for the needles of an ordered table, and the first hit decides, wherever it sits in the
 * name. If there is no hit, the original name is cut into words, company-form words are dropped
 * and the first two of the rest are kept. Both tables are function-local statics, built on first
 * use and only read afterwards.
 */
#include "discovery/vendorshortname.h"

#include <QList>
#include <QSet>
#include <QStringList>

namespace velmora {

namespace {

// The needle is compared with text that has already been lowered, so a capital letter in it would
// keep the row from ever matching.
struct ShortNameRow {
    QString needle;  // lower case, found anywhere in the organisation name
    QString shortName;
};

// Tried in order; more specific needles come before the ones they contain.
const QList<ShortNameRow>& vendorShortNames() {
    // Row order decides between overlapping needles: "Sony Interactive Entertainment" contains
    // both "sony interactive" and "sony", and gives "PlayStation" only because that row is reached
    // first.
    static const QList<ShortNameRow> rows = {
        {"apple", "Apple"},
        {"samsung", "Samsung"},
        {"huawei", "Huawei"},
        {"honor device", "Honor"},
        {"xiaomi", "Xiaomi"},
        {"beijing xiaomi", "Xiaomi"},
        {"oneplus", "OnePlus"},
        {"guangdong oppo", "OPPO"},
        {"oppo", "OPPO"},
        {"vivo mobile", "vivo"},
        {"realme", "realme"},
        {"motorola", "Motorola"},
        {"lenovo", "Lenovo"},
        {"nokia", "Nokia"},
        {"hmd global", "Nokia"},
        {"google", "Google"},
        {"amazon", "Amazon"},
        {"sony interactive", "PlayStation"},
        {"sony", "Sony"},
        {"lg electronics", "LG"},
        {"lg innotek", "LG"},
        {"intel", "Intel"},
        {"realtek", "Realtek"},
        {"dell", "Dell"},
        {"hewlett packard", "HP"},
        {"hp inc", "HP"},
        {"asustek", "ASUS"},
        {"acer", "Acer"},
        {"microsoft", "Microsoft"},
        {"nintendo", "Nintendo"},
        {"tp-link", "TP-Link"},
        {"netgear", "Netgear"},
        {"ubiquiti", "Ubiquiti"},
        {"cisco", "Cisco"},
        {"espressif", "Espressif"},
        {"raspberry", "Raspberry Pi"},
        {"sonos", "Sonos"},
        {"roku", "Roku"},
        {"tcl", "TCL"},
        {"hisense", "Hisense"},
        {"vizio", "Vizio"},
        {"canon", "Canon"},
        {"seiko epson", "Epson"},
        {"brother", "Brother"},
        {"liteon", "Lite-On"},
        {"lite-on", "Lite-On"},
        {"azurewave", "AzureWave"},
        {"hon hai", "Foxconn"},
        {"murata", "Murata"},
        {"tuya", "Tuya"},
        {"zte", "ZTE"},
        {"nothing technology", "Nothing"},
        {"signify", "Philips Hue"},
        {"philips", "Philips"},
        {"ring llc", "Ring"},
        {"arlo", "Arlo"},
        {"wyze", "Wyze"},
        {"ecobee", "ecobee"},
        {"nest labs", "Google Nest"},
        {"shenzhen", "Shenzhen OEM"},
        {"tenda", "Tenda"},
        {"d-link", "D-Link"},
        {"arris", "ARRIS"},
        {"technicolor", "Technicolor"},
        {"sagemcom", "Sagemcom"},
        {"fiberhome", "FiberHome"},
        {"mediatek", "MediaTek"},
        {"qualcomm", "Qualcomm"},
        {"broadcom", "Broadcom"},
        {"texas instruments", "Texas Instruments"},
        {"universal global", "Universal Global (OEM)"},
    };
    return rows;
}

// Company-form words that say nothing about who the maker is.
const QSet<QString>& vendorStopWords() {
    // Words are looked up whole, with their punctuation, so "inc" and "inc." need an entry each.
    // Entries must be lower case, as the lookup lowers the word first.
    static const QSet<QString> words = {
        "inc",     "inc.",         "co.",         "co",          "ltd",     "ltd.",
        "corp",    "corp.",        "corporation", "llc",         "gmbh",    "limited",
        "company", "technologies", "technology",  "electronics", "co.,ltd", "co.,ltd.",
    };
    return words;
}

// Lowers everything after the first letter, so an all-capitals "ACME" becomes "Acme".
QString capitalised(const QString& word) {
    return word.left(1).toUpper() + word.mid(1).toLower();
}

}  // namespace

QString shortVendorName(QStringView organisation) {
    const QString lowered = organisation.toString().toLower();
    for (const ShortNameRow& row : vendorShortNames()) {
        if (lowered.contains(row.needle))
            return row.shortName;
    }

    QStringList kept;
    // Commas become spaces so that a joined suffix falls apart: "ACME Widgets Co.,Ltd." splits
    // into "ACME", "Widgets", "Co." and "Ltd.", the last two are stop words, and the result is
    // "Acme Widgets".
    const QString spaced = organisation.toString().replace(QLatin1Char(','), QLatin1Char(' '));
    for (const QString& word : spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (vendorStopWords().contains(word.toLower()))
            continue;
        kept.append(capitalised(word));
        // Counts kept words rather than words read, so a stop word between two useful ones does
        // not use up a place.
        if (kept.size() == 2)
            break;
    }
    return kept.join(QLatin1Char(' '));
}

}  // namespace velmora
