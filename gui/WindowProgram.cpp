/*
 * Runs the window program by handing its arguments and the process start time unchanged to
 * CTessarinApp::Run.
 */
#include "app/WindowProgram.h"

#include "gui/TessarinApp.h"

int RunWindowProgram(int argc, char** argv, CommandLine commandLine,
                     std::chrono::steady_clock::time_point processStart) {
    return CTessarinApp::Run(argc, argv, std::move(commandLine), processStart);
}
