/*
 * Runs in place of the window program in builds without a window: it warns on stderr, then runs
 * the same command line as a headless service.
 */
#include <cstdio>

#include "app/HeadlessRunner.h"
#include "app/WindowProgram.h"

int RunWindowProgram(int, char**, CommandLine commandLine, std::chrono::steady_clock::time_point) {
    std::fputs("Tessarin: this build has no window; running as a headless service.\n", stderr);
    commandLine.bHeadless = true;
    return CHeadlessRunner(std::move(commandLine)).Run();
}
