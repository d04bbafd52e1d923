// The text lines the sticker reader recognised on a photo of a router's label.

#include "fuzztarget.h"

#include "router/stickerinfo.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QStringList lines = QString::fromUtf8(fuzz::bytes(data, size)).split(u'\n');
    StickerInfo::parse(lines);
    for (const QString& line : lines) {
        splitLabelValue(line);
        privateIPv4(line);
    }
    return 0;
}
