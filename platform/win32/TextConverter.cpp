#include "platform/TextConverter.h"

#include <cstring>

#include "platform/win32/Win32.h"

namespace platform {
namespace {

// The code pages of the encodings the program converts between, by the names iconv knows them by.
UINT CodePage(const char* name) {
    if (::_stricmp(name, "UTF-8") == 0) return CP_UTF8;
    if (::_stricmp(name, "GBK") == 0 || ::_stricmp(name, "CP936") == 0 || ::_stricmp(name, "GB2312") == 0)
        return 936;
    return 0;
}

// The length of the character that starts with `lead`, as far as the lead byte tells.
size_t CharacterLength(UINT codePage, unsigned char lead) {
    if (codePage == CP_UTF8)
        return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return lead >= 0x81 && lead <= 0xFE ? 2 : 1;
}

bool Decode(UINT codePage, std::string_view bytes, std::wstring& wide) {
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<size_t>(length));
    return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length) ==
           length;
}

bool Encode(UINT codePage, std::wstring_view wide, std::string& out) {
    const int size = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL* lossyFlag = codePage == CP_UTF8 ? nullptr : &lossy;
    const int length =
        ::WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, lossyFlag);
    if (length <= 0 || lossy) return false;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(length));
    return ::WideCharToMultiByte(codePage, flags, wide.data(), size, out.data() + at, length, nullptr,
                                 lossyFlag) == length &&
           !lossy;
}

bool ConvertPiece(UINT to, UINT from, std::string_view piece, std::string& output) {
    std::wstring wide;
    std::string converted;
    if (!Decode(from, piece, wide) || !Encode(to, wide, converted)) return false;
    output += converted;
    return true;
}

}  // namespace

// m_cd holds the two code pages: the target's in the high half, the source's in the low.
TextConverter::TextConverter(const char* to, const char* from)
    : m_cd(CodePage(to) && CodePage(from)
               ? reinterpret_cast<void*>(static_cast<uintptr_t>(CodePage(to)) << 16 | CodePage(from))
               : nullptr) {}

TextConverter::~TextConverter() = default;

bool TextConverter::IsOpen() const {
    return m_cd != nullptr;
}

bool TextConverter::Convert(std::string_view& input, std::string& output) {
    if (!IsOpen()) return false;
    const auto pages = reinterpret_cast<uintptr_t>(m_cd);
    const UINT to = static_cast<UINT>(pages >> 16), from = static_cast<UINT>(pages & 0xFFFF);
    if (input.empty()) return true;
    if (ConvertPiece(to, from, input, output)) {
        input = {};
        return true;
    }
    // Somewhere it fails: go character by character up to that place.
    while (!input.empty()) {
        const size_t length = CharacterLength(from, static_cast<unsigned char>(input.front()));
        if (length > input.size() || !ConvertPiece(to, from, input.substr(0, length), output)) return false;
        input.remove_prefix(length);
    }
    return true;
}

}  // namespace platform
