#pragma once

#include <string>

#include "app/CommandLine.h"
#include "app/TessarinConfig.h"

// The first line a headless run writes: the program and its version, the program directory, the printer
// library, and for the virtual printer where its sessions go and how many it keeps, so that an administrator
// reading the journal knows where the disk is used and that it is bounded.
std::string ServiceStartLine(const CommandLine& commandLine, const CTessarinConfig& config);

// Writes it to standard output, for the program directory the command line names.
void PrintServiceStartLine(const CommandLine& commandLine);
