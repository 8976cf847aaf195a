// The keys of the window layer's key table by name, for the scripts'
// reference: each with the code that its key messages carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vodra::win {

// Every key of the table with the code its key messages carry on a US
// layout, in the table's order: the key's name as SDL gives it ("A", "F1",
// "Left", "Keypad 5", "Left Shift") and the code (16 for either Shift).
struct KeyName {
  std::string name;
  uint32_t code;
};
std::vector<KeyName> KeyNames();

}  // namespace vodra::win
