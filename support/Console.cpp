// Console: buffered text output and the key queue.
//
// Output collects in a buffer that is written to standard output when it is
// full, at every line end on a terminal, before a key is waited for, and when
// the program ends. Keys come from one queue; the terminal reader and the
// graphics window's thread both feed it.
#include "Console.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace Console {

namespace {

constexpr size_t BUFFER_SIZE = 1 << 16;

char gBuffer[BUFFER_SIZE]; // output not yet written
size_t gBufferUsed = 0;
OutputEn gOutput = TO_STDOUT;
bool gLineBuffered = isatty(STDOUT_FILENO) != 0;
std::string gCaptured; // TO_CAPTURE: everything written

std::mutex gKeyMutex; // guards gKeys
std::condition_variable gKeyArrived;
std::deque<char> gKeys; // keys waiting to be read
KeyInputEn gKeyInput = KEYS_FROM_STDIN;

void WriteAll(const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDOUT_FILENO, data, length);
        if (written <= 0) return;
        data += written;
        length -= size_t(written);
    }
}

inline void Put(const char* data, size_t length) {
    switch (gOutput) {
    case TO_NOWHERE:
        return;
    case TO_CAPTURE:
        gCaptured.append(data, length);
        return;
    case TO_STDOUT:
        if (gBufferUsed + length > BUFFER_SIZE) {
            Flush();
            if (length > BUFFER_SIZE) {
                WriteAll(data, length);
                return;
            }
        }
        std::memcpy(gBuffer + gBufferUsed, data, length);
        gBufferUsed += length;
        return;
    }
}

// Writes the digits of value right-aligned in width columns.
void PutNumber(uint32_t value, bool negative, uint32_t width) {
    char digits[16];
    size_t n = 0;
    do {
        digits[sizeof digits - 1 - n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative) digits[sizeof digits - 1 - n++] = '-';
    for (size_t pad = n; pad < width; pad++) Put(" ", 1);
    Put(digits + sizeof digits - n, n);
}

// Next key from the queue, waiting for one. With no other source of keys, an
// empty queue means the input has ended.
char TakeKey() {
    std::unique_lock<std::mutex> lock(gKeyMutex);
    if (gKeys.empty()) {
        if (gKeyInput == KEYS_FROM_QUEUE_ONLY) return 13;
        gKeyArrived.wait(lock, [] { return !gKeys.empty(); });
    }
    const char c = gKeys.front();
    gKeys.pop_front();
    return c;
}

} // namespace

void WrStr(const char* str) { Put(str, std::strlen(str)); }
void WrStr(const char* str, size_t capacity) { Put(str, strnlen(str, capacity)); }
void WrCard(uint32_t value, uint32_t width) { PutNumber(value, false, width); }
void WrInt(int32_t value, uint32_t width) {
    const bool negative = value < 0;
    PutNumber(negative ? 0u - uint32_t(value) : uint32_t(value), negative, width);
}
void WrChar(char c) { Put(&c, 1); }
void WrLn() {
    Put("\n", 1);
    if (gLineBuffered && gOutput == TO_STDOUT) Flush();
}
void WrReal(float value, uint32_t precision, uint32_t width) {
    char text[64];
    const int digits = precision == 0 ? 0 : int(precision) - 1;
    const int n = std::snprintf(text, sizeof text, "%*.*E", int(width), digits, double(value));
    if (n > 0) Put(text, size_t(n) < sizeof text ? size_t(n) : sizeof text - 1);
}

void CardToStr(uint32_t value, char* buffer, size_t capacity) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%u", value);
    size_t i = 0;
    for (; i < capacity && i < size_t(n); i++) buffer[i] = digits[i];
    if (i < capacity) buffer[i] = '\0';
}

char RdKey() {
    Flush();
    return TakeKey();
}

bool KeyPressed() {
    std::lock_guard<std::mutex> lock(gKeyMutex);
    return !gKeys.empty();
}

void RdLn() {}

void PushKey(char c) {
    {
        std::lock_guard<std::mutex> lock(gKeyMutex);
        gKeys.push_back(c);
    }
    gKeyArrived.notify_one();
}

void PushKeys(const std::string& keys) {
    for (char c : keys) PushKey(c);
}

void ClearKeys() {
    std::lock_guard<std::mutex> lock(gKeyMutex);
    gKeys.clear();
}

void Flush() {
    if (gBufferUsed > 0) {
        WriteAll(gBuffer, gBufferUsed);
        gBufferUsed = 0;
    }
}

void Exit(int status) {
    Flush();
    RestoreTerminal();
    std::_Exit(status);
}

void RestoreTerminal() {}

void SetOutput(OutputEn output) {
    Flush();
    gOutput = output;
}

std::string TakeCaptured() {
    std::string captured;
    captured.swap(gCaptured);
    return captured;
}

void SetKeyInput(KeyInputEn input) { gKeyInput = input; }

} // namespace Console
