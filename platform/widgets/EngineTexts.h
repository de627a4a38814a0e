#pragma once

#include <string>

namespace kelvaro {

// The engine's log lines and messages in the window's language. The engine
// writes them in Chinese and knows nothing of Qt (kelvaro-batch prints them
// as they are); the window matches each text against the templates the
// engine builds its texts from (a fixed start and end around one argument, a
// path or a count) and translates the template, putting the argument back
// byte for byte. A text no template matches, and any text while no
// translation is installed, is returned as it came.
std::string ShownEngineText(const std::string& text);

}  // namespace kelvaro
