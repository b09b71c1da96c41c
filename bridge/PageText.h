#pragma once
// Page texts handed from script to the program.
#include <jsc/jsc.h>

#include <string>
#include <string_view>

namespace quillon::bridge {

// Makes the UTF-8 that the script engine yields for a string valid: the engine writes an
// unpaired UTF-16 surrogate as a three-byte sequence, which becomes U+FFFD, and so does any
// other invalid byte. NUL bytes and every valid sequence are kept.
std::string RepairUtf8(std::string_view bytes);

// The whole text of a script string value, U+0000 included, as valid UTF-8. Any other kind
// of value gives an empty text; its own conversion code (toString, valueOf) is never run.
std::string StringArgumentText(JSCValue* value);

}  // namespace quillon::bridge
