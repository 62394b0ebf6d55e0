// ZOLTLines: the team protocol's lines between this program and a team
// program: over the two sockets of its standard input and output, or,
// once the program asks for it, through the shared memory of
// ZOLTSharedChannel.h with the sockets as doorbells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ZOLTDeadline.h"
#include "ZOLTSharedChannel.h"

namespace ZOLTLines {

// One program's lines, as this side keeps them.
struct LinkRc {
    int in = -1; // we write the program's standard input
    int out = -1; // we read its standard output
    std::string buffer; // read, not yet taken
    float receiveTimeout = -1.0f; // the output socket's receive timeout in seconds; -1: not set
    // With shared memory the lines go through its rings and the sockets
    // carry only doorbells and the program's end.
    ZOLTSharedChannel::ChannelRc* shared = nullptr;
    uint32_t put = 0; // bytes put into shared->toTeam
    uint32_t taken = 0; // bytes taken from shared->toEngine
};

enum ReadEn { GOT_LINE, CLOSED, TIMED_OUT, TOO_LONG, BROKEN };

// Reads the program's next line (its newline taken off) before the
// deadline; a line may have ZOLTProtocol::MAX_LINE bytes. Over shared
// memory a side watches `watchMicroseconds` before it sleeps.
ReadEn ReadLine(LinkRc& link, ZOLTProtocol::Deadline& deadline, std::string& line, uint32_t watchMicroseconds);

enum SendEn { SENT, INPUT_CLOSED, SEND_TIMED_OUT, SEND_BROKEN };

SendEn SendLine(LinkRc& link, const std::string& text, const ZOLTProtocol::Deadline& deadline,
                uint32_t watchMicroseconds);

// Makes the shared memory and passes it on the program's input with the
// line `text` ({"t":"shared",...}); from then on the link's lines go
// through it. FALSE with the reason when it cannot be made or passed.
bool ShareMemory(LinkRc& link, const std::string& text, std::string& error);

// Closes the link's sockets; the shared memory stays until Unmap.
void CloseSockets(LinkRc& link);
void Unmap(LinkRc& link);

} // namespace ZOLTLines
