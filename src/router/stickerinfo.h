#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace velmora {

// What a label printed on a router's sticker names.
struct StickerLabelKind {
    enum Kind { none, username, password, wifiPassword, wifiName };

    Kind kind = none;
    // For `password` only: 2 when the label says whose password it is (admin, web, router...),
    // else 1. A stronger label's value replaces a weaker one's.
    int strength = 0;

    bool operator==(const StickerLabelKind&) const = default;
};

// One line of a sticker taken apart into its label and its value (possibly empty).
struct StickerLabelValue {
    QString label;
    QString value;

    bool operator==(const StickerLabelValue&) const = default;
};

// What the text lines of a photo of a router's sticker say; each field is absent when nothing
// was found for it.
struct StickerInfo {
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> address;  // the router's private IPv4 address, as printed
    std::optional<QString> wifiName;
    std::optional<QString> wifiPassword;

    bool operator==(const StickerInfo&) const = default;

    // Picks the values out of the lines, in reading order (as `lines` gives them).
    static StickerInfo parse(const QStringList& lines);
};

// The first dotted quad in the text, unchanged, when it is a private address; else none.
std::optional<QString> privateIPv4(const QString& text);

StickerLabelKind stickerLabelKind(QStringView label);

// "Label: value", "Label = value", "Label value" (when the words before the last name
// something) or a bare label; none when the line holds no label.
std::optional<StickerLabelValue> splitLabelValue(QStringView line);

}  // namespace velmora
