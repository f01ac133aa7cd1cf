// The message table read by number, for tests that check its texts against
// the numbers they are known by. The browser's own sources name every
// message; none of them includes this.
#pragma once

#include "runtime/message_names.h"
#include "runtime/messages.h"

class MessageNumbers {
  public:
    static MessageName Of(int number) { return MessageTable::Numbered(number); }
};

inline const char *MSG_TextOfNumber(int number) {
    return MSG_GetString(MessageNumbers::Of(number));
}
