// ZOLTReplayEvents: the kinds of event a replay holds, one list for its
// writer (ZOLTReplay) and its reader (ZOLTReplayReader, whose names these
// are too: ZOLTReplayReader::EV_KILL).
#pragma once

#include <cstdint>

namespace ZOLTReplayEvents {

enum EventEn : uint8_t {
    EV_OTHER, // a type the reader does not know: kept, shown as nothing; never written
    EV_BIRTH,
    EV_ELEMENT_BIRTH,
    EV_APPLE_TAKEN,
    EV_APPLES_HOME,
    EV_BONUS_TAKEN,
    EV_MINE_LAID,
    EV_MINE_NOT_LAID,
    EV_KILL,
    EV_APPLES_SCATTERED,
    EV_MINE_EXPLODED,
    EV_WALL_PUT,
    EV_RANDOM_WALL,
    EV_NO_RANDOM_WALL,
    EV_COMMENT,
    EV_FAILURE,
};
constexpr uint32_t NBR_EVENT_KINDS = EV_FAILURE + 1;

} // namespace ZOLTReplayEvents
