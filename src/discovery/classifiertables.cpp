/*
 * Supplies the fixed lookup data that classification rests on: Apple model prefixes, DNS-SD
 * service groups, name rules and facts about makers. Each table is a static inside its function,
 * so the first call builds it, C++ makes that first call thread-safe, and later calls return a
 * reference to the same object. The two lists are ordered, because their readers stop at the first
 * match; the sets and the hash have no order. Lookups compare text exactly, so case and spelling
 * must agree with what the classifier passes in.
 */
#include "discovery/classifiertables.h"

namespace velmora::classifiertables {

namespace {

using K = DeviceKind;
using Rule = DeviceClassifier::NameRule;

// Lets the tables be written as plain literals. A text listed twice ends up in the set once.
QSet<QString> setOf(std::initializer_list<const char*> texts) {
    QSet<QString> set;
    for (const char* text : texts)
        set.insert(QString::fromUtf8(text));
    return set;
}

// Builds a row with `wholeToken` off unless asked for, so a needle normally matches anywhere in
// the joined names.
Rule rule(QStringList needles, std::optional<K> kind, std::optional<QString> brand,
          bool wholeToken = false) {
    return Rule{std::move(needles), kind, std::move(brand), wholeToken};
}

// Fits both the kind and the brand argument of `rule`, as both are optionals. A field left out
// this way stays open for later steps of the classifier to fill.
const std::nullopt_t none = std::nullopt;

}  // namespace

// `modelHint` lowers the model before comparing, so a prefix with a capital letter would never
// match. A bare "Mac14,3" matches no row here and is handled after the loop over these rows.
const QList<ModelHintRow>& modelHintRows() {
    // "macbookpro" and "macbookair" come before "macbook", which begins them both.
    static const QList<ModelHintRow> rows = {
        {"iphone", {K::phone, "iPhone"}},
        {"ipad", {K::tablet, "iPad"}},
        {"ipod", {K::phone, "iPod touch"}},
        {"watch", {K::watch, "Apple Watch"}},
        {"macbookpro", {K::laptop, "MacBook Pro"}},
        {"macbookair", {K::laptop, "MacBook Air"}},
        {"macbook", {K::laptop, "MacBook"}},
        {"imac", {K::desktop, "iMac"}},
        {"macmini", {K::desktop, "Mac mini"}},
        {"macpro", {K::desktop, "Mac Pro"}},
        {"appletv", {K::streamer, "Apple TV"}},
        {"audioaccessory", {K::speaker, "HomePod"}},
        {"realitydevice", {K::tablet, "Apple Vision Pro"}},
    };
    return rows;
}

// One of these is enough to make a printer. `judgeServices` asks about them before
// `computerServices`, so a printer that also shares files over "_smb._tcp" stays a printer.
const QSet<QString>& printerServices() {
    static const QSet<QString> set =
        setOf({"_ipp._tcp", "_ipps._tcp", "_printer._tcp", "_pdl-datastream._tcp", "_uscan._tcp"});
    return set;
}

// These yield the iot kind, and do so ahead of the AirPlay and computer checks.
const QSet<QString>& homeServices() {
    static const QSet<QString> set = setOf({"_hap._tcp", "_homekit._tcp", "_matter._tcp"});
    return set;
}

// Asked about late, since devices of many kinds can offer file sharing or remote login as well.
const QSet<QString>& computerServices() {
    static const QSet<QString> set =
        setOf({"_smb._tcp", "_workstation._tcp", "_rfb._tcp", "_ssh._tcp", "_sftp-ssh._tcp"});
    return set;
}

// Needles are compared with text that is already lower case and has "-" in place of "_", so they
// must be written that way. "Galaxy_Tab_S9" arrives as "galaxy-tab-s9" and stops at the tablet
// rule. The "samsung" rule gives a brand but no kind; it stands last so that "samsung-tv" and
// "galaxy" have had their chance to give one.
const QList<DeviceClassifier::NameRule>& nameRules() {
    // Specific products before the generic words that their names also contain ("galaxy-tab"
    // before "galaxy", "chromecast" before "tv").
    static const QList<Rule> rules = {
        rule({"iphone"}, K::phone, "Apple"),
        rule({"ipad"}, K::tablet, "Apple"),
        rule({"apple-watch", "apple watch"}, K::watch, "Apple"),
        rule({"macbook"}, K::laptop, "Apple"),
        rule({"imac"}, K::desktop, "Apple"),
        rule({"mac-mini", "macmini", "mac mini", "mac-studio", "mac studio"}, K::desktop, "Apple"),
        rule({"apple-tv", "appletv", "apple tv"}, K::streamer, "Apple"),
        rule({"homepod"}, K::speaker, "Apple"),
        rule({"galaxy-tab", "galaxy tab", "sm-t", "sm-x"}, K::tablet, "Samsung"),
        rule({"galaxy-watch", "galaxy watch"}, K::watch, "Samsung"),
        rule({"galaxy", "sm-s", "sm-a", "sm-g", "sm-n", "sm-f", "sm-m"}, K::phone, "Samsung"),
        rule({"pixel"}, K::phone, "Google"),
        rule({"redmi", "poco", "xiaomi"}, K::phone, "Xiaomi"),
        rule({"huawei"}, K::phone, "Huawei"),
        rule({"honor"}, K::phone, "Honor"),
        rule({"oneplus"}, K::phone, "OnePlus"),
        rule({"oppo"}, K::phone, "OPPO"),
        rule({"realme"}, K::phone, "realme"),
        rule({"motorola", "moto-g", "moto g", "moto-e"}, K::phone, "Motorola"),
        rule({"android"}, K::phone, none),
        rule({"surface"}, K::laptop, "Microsoft"),
        rule({"thinkpad", "ideapad", "yoga"}, K::laptop, "Lenovo"),
        rule({"xps", "latitude", "inspiron"}, K::laptop, "Dell"),
        rule({"chromebook"}, K::laptop, none),
        rule({"laptop"}, K::laptop, none),
        rule({"desktop", "-pc", "pc-"}, K::desktop, none),
        rule({"win-", "windows"}, K::computer, none),
        rule({"xbox"}, K::console, "Microsoft"),
        rule({"playstation", "ps4", "ps5"}, K::console, "PlayStation"),
        rule({"nintendo"}, K::console, "Nintendo"),
        rule({"chromecast"}, K::streamer, "Google"),
        rule({"google-home", "googlehome", "nest-mini", "nest-audio", "nest-hub"}, K::speaker,
             "Google"),
        rule({"roku"}, K::streamer, "Roku"),
        rule({"fire-tv", "firetv", "firestick"}, K::streamer, "Amazon"),
        rule({"echo", "alexa"}, K::speaker, "Amazon"),
        rule({"kindle"}, K::tablet, "Amazon"),
        rule({"sonos"}, K::speaker, "Sonos"),
        rule({"tizen", "samsung-tv", "samsungtv"}, K::tv, "Samsung"),
        rule({"webos", "lgwebos", "lg-tv"}, K::tv, "LG"),
        rule({"bravia"}, K::tv, "Sony"),
        // As a substring "tv" would match inside unrelated words: it must be a token or end one.
        rule({"tv"}, K::tv, none, true),
        rule({"laserjet", "officejet", "deskjet", "envy"}, K::printer, "HP"),
        rule({"epson"}, K::printer, "Epson"),
        rule({"brother"}, K::printer, "Brother"),
        rule({"printer"}, K::printer, none),
        rule({"raspberrypi", "raspberry"}, K::computer, "Raspberry Pi"),
        rule({"esp32", "esp8266", "esp-", "tasmota", "shelly", "sonoff", "tuya", "wled"}, K::iot,
             none),
        rule({"camera", "ipcam", "doorbell"}, K::camera, none),
        rule({"samsung"}, none, "Samsung"),
    };
    return rules;
}

// Members are compared with the result of `shortVendorName`. Some also have a kind in
// `brandKinds`: Espressif there means iot, while Murata has no entry and so leaves the kind open.
const QSet<QString>& chipVendors() {
    static const QSet<QString> set = setOf(
        {"Intel", "Realtek", "Lite-On", "AzureWave", "Foxconn", "Murata", "MediaTek", "Qualcomm",
         "Broadcom", "Texas Instruments", "Espressif", "Universal Global (OEM)", "Shenzhen OEM"});
    return set;
}

// Consulted only for devices that announce AirPlay. Samsung and Roku stand here although
// `brandKinds` gives them phone and streamer: with AirPlay announced, they are judged to be TVs.
const QSet<QString>& tvBrands() {
    static const QSet<QString> set =
        setOf({"LG", "Sony", "TCL", "Hisense", "Vizio", "Roku", "Samsung"});
    return set;
}

// Used after services and names have failed to give a kind, and a kind taken from here is marked
// as guessed. A Samsung device without any other clue thus becomes a likely phone.
const QHash<QString, DeviceKind>& brandKinds() {
    // The lambda runs once, as part of the static's initialisation, which lets the finished map be
    // const.
    static const QHash<QString, DeviceKind> map = [] {
        QHash<QString, DeviceKind> made;
        // Brands are listed by kind but looked up by brand. `insert` replaces an existing entry,
        // so a brand listed under two kinds would keep the later one.
        const auto add = [&made](DeviceKind kind, std::initializer_list<const char*> brands) {
            for (const char* brand : brands)
                made.insert(QString::fromUtf8(brand), kind);
        };
        add(K::phone, {"Huawei", "Honor", "Xiaomi", "OnePlus", "OPPO", "vivo", "realme", "Motorola",
                       "Nokia", "Nothing", "Samsung"});
        add(K::computer, {"Intel", "Realtek", "Lite-On", "AzureWave", "Foxconn", "Dell", "Lenovo",
                          "HP", "ASUS", "Acer", "Microsoft", "Raspberry Pi"});
        add(K::tv, {"LG", "TCL", "Hisense", "Vizio", "Sony"});
        add(K::streamer, {"Roku"});
        add(K::speaker, {"Sonos", "Amazon", "Google"});
        add(K::iot, {"Google Nest", "Espressif", "Tuya", "Philips Hue", "ecobee"});
        add(K::console, {"PlayStation", "Nintendo"});
        add(K::printer, {"Canon", "Epson", "Brother"});
        add(K::camera, {"Ring", "Arlo", "Wyze"});
        // The gateway is already a router before this map is asked, so this row matters for other
        // network gear of these makers, such as a second access point.
        add(K::router, {"TP-Link", "Netgear", "Ubiquiti", "Cisco", "Tenda", "D-Link", "ARRIS",
                        "Technicolor", "Sagemcom", "ZTE", "FiberHome"});
        return made;
    }();
    return map;
}

}  // namespace velmora::classifiertables
