#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <array>
#include <optional>

namespace velmora {

// The block lengths offered to the user, in the order the block menu lists them.
enum class BlockDuration {
    minutes15,
    minutes30,
    hour1,
    hours2,
    hours4,
    untilMorning,
    permanent,
};

inline constexpr std::array<BlockDuration, 7> allBlockDurations = {
    BlockDuration::minutes15, BlockDuration::minutes30,    BlockDuration::hour1,
    BlockDuration::hours2,    BlockDuration::hours4,       BlockDuration::untilMorning,
    BlockDuration::permanent,
};

// When a block of this length that starts at `now` ends; none for a permanent block.
// "Until morning" is 07:00 on the next calendar day in `zone`, also after midnight; when 07:00
// is skipped that day the first time after the gap, when it occurs twice the first of the two.
std::optional<QDateTime> expiryDate(BlockDuration duration, const QDateTime& now,
                                    const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace velmora
