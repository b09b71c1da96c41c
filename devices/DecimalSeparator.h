#pragma once
// The operator's regional decimal separator: that of the process's numeric locale,
// which the program takes from the environment at start.

namespace quillon {

// One UTF-16 code unit; a full stop when the locale's separator cannot be read or
// does not fit in one code unit.
char16_t RegionalDecimalSeparator();

}  // namespace quillon
