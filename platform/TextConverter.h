#pragma once

#include <string>
#include <string_view>

namespace platform {

// Converts text from one character encoding to another (iconv), by the names iconv knows ("UTF-8",
// "GBK", ...).
class TextConverter {
public:
    TextConverter(const char* to, const char* from);
    ~TextConverter();
    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;

    // False when the pair of encodings is not available.
    bool IsOpen() const;

    // Converts as much of `input` as it can onto the end of `output` and drops the converted part from
    // `input`. True when all of it converted; otherwise `input` starts at the bytes it stopped at (not
    // valid in the source encoding, cut off at the end, or not expressible in the target encoding).
    bool Convert(std::string_view& input, std::string& output);

private:
    void* m_cd;  // an iconv_t, kept opaque so that callers need not see <iconv.h>
};

}  // namespace platform
