// A message of the table with a value in its place, for C++ callers (kept
// apart from messages.h, which some sources include after X headers that
// define min and max).
#ifndef OSTREL_RUNTIME_MESSAGE_FILLED_H
#define OSTREL_RUNTIME_MESSAGE_FILLED_H

#include <string>

#include "runtime/message_names.h"

// The text of `number`, a printf format with one "%s", with `value` in its
// place, however long the value is.
std::string MSG_Filled(MessageName number, const char *value);

#endif
