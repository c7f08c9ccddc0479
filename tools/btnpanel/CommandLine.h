// Text from outside (a profile name, a device id) as one quoted argument of
// a command line, so that it can neither end early nor add an argument.
#pragma once

#include <string>
#include <string_view>

// `text` in double quotes, escaped by the Windows argument rules: a quote
// inside becomes \" and the backslashes right before a quote, or before the
// closing quote, are doubled. A program that splits its command line by
// those rules gets `text` back as one argument.
std::string QuoteArgument(std::string_view text);
