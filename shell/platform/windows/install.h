// Installation on Windows: the shell moves (or copies) itself into %LOCALAPPDATA%\Programs\vasp, puts
// a Start-menu shortcut in place and restarts from there; every run that goes on registers vasp://.
#pragma once

#include <span>
#include <string>

namespace vasp {

// installFrom runs the install step with the sidecar image the shell carries: true when the installed
// copy was started and this process should end with 0; false when start-up goes on here (the sidecar
// file beside the running executable then holds the image, unless LOCALAPPDATA or the own path is
// missing).
bool installFrom(std::span<const unsigned char> image);

// registerScheme writes the three registry values of the vasp:// scheme with reg, naming the running
// executable. Failures are ignored.
void registerScheme();

}  // namespace vasp
