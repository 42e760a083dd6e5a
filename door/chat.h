// The sysop chat: one line shared by both sides, run inside the input poll.
#pragma once

#include "platform/text.h"

namespace owls {

// With ChatActive set runs a whole chat; with it clear writes the end line.
void SysopChat();

// Carries the last unfinished word of a full line over to a new line;
// true when it did. The line is changed in place.
bool WrapChatLine(Text& line);

}  // namespace owls
