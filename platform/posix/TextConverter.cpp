/*
 * Converts text between two encodings named at construction through one iconv descriptor; a failed
 * open leaves the descriptor at iconv's failure value, which IsOpen checks.
 */
#include "platform/TextConverter.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

iconv_t Descriptor(void* cd) {
    return static_cast<iconv_t>(cd);
}

// iconv_open reports failure with (iconv_t)-1.
const auto kNotOpen = reinterpret_cast<iconv_t>(-1);

}  // namespace

TextConverter::TextConverter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}

TextConverter::~TextConverter() {
    if (IsOpen()) iconv_close(Descriptor(m_cd));
}

bool TextConverter::IsOpen() const {
    return Descriptor(m_cd) != kNotOpen;
}

// Converts into a 4096-byte buffer and appends each pass to output, going on while iconv reports
// the buffer full (E2BIG): 10000 bytes of output take three passes. It returns true once all input
// is used; on any other error it returns false, with input starting at the byte that failed and
// output holding everything before it.
bool TextConverter::Convert(std::string_view& input, std::string& output) {
    char buffer[4096];
    for (;;) {
        // iconv never writes through its input pointer; the signature is only historically non-const.
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(Descriptor(m_cd), &in, &inLeft, &out, &outLeft);
        const int error = result == static_cast<size_t>(-1) ? errno : 0;
        output.append(buffer, static_cast<size_t>(out - buffer));
        input.remove_prefix(input.size() - inLeft);
        if (error != E2BIG) return error == 0;
    }
}

}  // namespace platform
