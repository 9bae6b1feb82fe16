// Whether the pages of a PDF the office exported already have an
// orientation, so that giving it to the page styles would change nothing.
#pragma once

#include <string>

namespace pm::office {

// True when no page of pdf (as shown, its rotation applied) is taller than
// wide (landscape) or wider than tall (portrait); a square page has both.
// Raises the engine error when the file cannot be read.
bool everyPageOriented(const std::string& pdf, bool landscape);

}  // namespace pm::office
