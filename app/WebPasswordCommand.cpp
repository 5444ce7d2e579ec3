/*
 * Reads one line from the input as the web console's password and stores it through CWebPassword
 * in the --home directory, else the program directory.
 */
#include "app/WebPasswordCommand.h"

#include <string>

#include "net/WebPassword.h"
#include "platform/PathText.h"
#include "platform/ProgramDirectory.h"

int CWebPasswordCommand::Run(std::FILE* in, std::FILE* out, std::FILE* err) const {
    const std::filesystem::path home =
        m_commandLine.home.empty() ? platform::ProgramDirectory() : m_commandLine.home;
    std::string password;
    // Reads up to the first newline or the end of input; the CR of a CRLF line end is removed
    // next, so a line typed with Windows line ends gives the same password.
    for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) password += static_cast<char>(c);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    const std::filesystem::path file = home / CWebPassword::kFileName;
    const Result<> done = CWebPassword::Set(file, password);
    // The password leaves memory as soon as its hash is made.
    std::fill(password.begin(), password.end(), '\0');
    if (!done) {
        std::fprintf(err, "Tessarin: the web console's password was not set: %s\n", done.Reason().c_str());
        return 2;
    }
    std::fprintf(out, "the web console's password is kept (as a hash) in %s\n",
                 platform::PathText(file).c_str());
    return 0;
}
