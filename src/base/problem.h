// One thing that a validation found wrong with a file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace unwoff2 {

struct Problem {
  // The W3C conformance statement that the file breaks ("conform-..."),
  // where there is one, else the name of the module's error.
  std::string code;
  std::string message;
  // A conforming user agent must refuse the file for it. Problems that user
  // agents must ignore (an invalid metadata block, say) are not fatal.
  bool fatal = false;
};

using Problems = std::vector<Problem>;

}  // namespace unwoff2
