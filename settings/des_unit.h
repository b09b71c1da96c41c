#pragma once
// Password cipher: DES in ECB mode under a text layer. Each UTF-16 code unit of
// a text or key counts with its low 8 bits; texts are padded with U+0000 to
// whole 8-byte blocks; the stored form is upper-case hexadecimal.
//
// Round keys are computed per call, so the functions may run on any thread.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "LocalError.h"

// Raised for a plain text that ends with U+0000 and for hexadecimal text that
// holds a non-hex digit.
// Shown() gives the text in the operator's language.
class EDesException : public quillon::ELocalError {
 public:
  using quillon::ELocalError::ELocalError;
};

// One character (U+0000..U+00FF) per cipher byte. Throws EDesException with
// "Error: the last char is NULL char." when `plain` ends with U+0000.
std::u16string DesEncryptText(std::u16string_view plain, std::u16string_view key);
// Deciphers every whole 8-character block (a partial last block is ignored) and
// removes all trailing U+0000 characters.
std::u16string DesDecryptText(std::u16string_view cipher, std::u16string_view key);
// DesEncryptText as upper-case hexadecimal, two digits per byte.
std::u16string DesEncryptHex(std::u16string_view plain, std::u16string_view key);
// Reads the text in pairs of hex digits (either case; a last unpaired character
// is ignored) and deciphers the bytes. Throws EDesException with
// "Error: not a Hex String" for a pair that holds a non-hex character.
std::u16string DesDecryptHex(std::u16string_view hex, std::u16string_view key);
// Value of a text of hexadecimal digits in 32-bit arithmetic; empty gives 0.
// Throws EDesException with "Error: not a Hex String" on any other character.
int32_t HexDigitsToInt(std::u16string_view digits);
