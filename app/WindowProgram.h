#pragma once

#include <chrono>

#include "app/CommandLine.h"

// The window program, for a command line without --headless. The window layer defines it; a build without
// a window links NoWindowProgram.cpp instead, so the layers below the window never name a widget.
int RunWindowProgram(int argc, char** argv, CommandLine commandLine,
                     std::chrono::steady_clock::time_point processStart);
