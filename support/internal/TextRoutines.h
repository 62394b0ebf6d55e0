// TextRoutines: the text routines a team may call (StandardLib's StrLength,
// StrConcatenate, InStr and MinCard, the interface's SameString), which keep
// no state. They stand in a header of their own so that the team host of
// isolated play (zolt-team-host), which links none of the engine, answers
// them with the very code the engine runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TextRoutines {

inline uint32_t MinCard(uint32_t c1, uint32_t c2) { return c2 < c1 ? c2 : c1; }

// Texts are fixed-capacity arrays that end at their first NUL or fill the array.
inline uint32_t StrLength(const char* str, size_t capacity) {
    uint32_t i = 0;
    while (i + 1 < capacity && str[i] != '\0') i++;
    return i;
}

inline void StrConcatenate(char* strTo, size_t capacityTo, const char* strFrom, size_t capacityFrom) {
    const uint32_t l = StrLength(strTo, capacityTo);
    const uint32_t n = MinCard(uint32_t(capacityTo - 1 - l), uint32_t(capacityFrom - 1));
    for (uint32_t i = 0; i <= n; i++) strTo[l + i] = strFrom[i];
}

inline bool InStr(char c, const char* str, size_t capacity) {
    const uint32_t length = StrLength(str, capacity);
    for (uint32_t i = 0; i < length; i++)
        if (str[i] == c) return true;
    return false;
}

// Two texts of `length` characters at most, equal up to their ends.
inline bool SameText(const char* a, const char* b, uint32_t length) {
    for (uint32_t i = 0; i < length; i++) {
        if (a[i] != b[i]) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

} // namespace TextRoutines
