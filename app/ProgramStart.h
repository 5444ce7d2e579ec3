#pragma once

#include <optional>

#include "app/CommandLine.h"

// What both programs do first with their arguments: answer --help and --version on standard output, and
// refuse a bad command line on standard error with the usage. The command line to run with, or nothing
// with `exitStatus` set to what the program ends with.
std::optional<CommandLine> StartProgram(CommandLine::Program program, int argc, char** argv, int& exitStatus);
