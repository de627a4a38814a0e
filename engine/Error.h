#pragma once

#include <stdexcept>
#include <string>

namespace kelvaro {

// Every failure the engine or an adapter reports to the user. The text is what
// the general error report shows.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace kelvaro
