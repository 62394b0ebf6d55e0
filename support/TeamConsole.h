// TeamConsole: the part of the console service that team code may use, the
// writers and the keys. The program's controls (where output goes, the key
// queue, flushing and the program's end) are in Console.h, which the core,
// the display and the programs see and a team does not.
//
// A team module gets the same names, reaching the program through its table
// of routines (ZOLTTeamModule.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Console {

// Writers
void WrStr(const char* str); // up to the first NUL
void WrStr(const char* str, size_t capacity); // up to the first NUL or capacity characters
void WrCard(uint32_t value, uint32_t width);
void WrInt(int32_t value, uint32_t width);
void WrChar(char c);
void WrLn();
void WrReal(float value, uint32_t precision, uint32_t width);
void CardToStr(uint32_t value, char* buffer, size_t capacity); // keeps the first capacity digits
template <size_t N> void CardToStr(uint32_t value, char (&buffer)[N]) { CardToStr(value, buffer, N); }

// Keys
char RdKey(); // waits for one key; 13 for every call once a non-terminal input has ended
bool KeyPressed(); // a key waits to be read; neither waits nor consumes it

} // namespace Console
