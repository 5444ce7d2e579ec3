/*
 * Keeps an ini file in memory as UTF-8 lines, each with its own line ending, and edits those
 * lines. Load reads at most 1 MiB. Decode picks the encoding from a BOM, or from the bytes being
 * valid UTF-8, else GBK, and notes when the conversion lost bytes. Find and Set parse the lines
 * afresh on every call and compare names without regard to ASCII case; Set rewrites a key's line,
 * adds a key after a section's last key, or appends a section. Encode converts the joined lines
 * back to the file's encoding, and Save replaces the file, or a symbolic link's target.
 */
#include "base/ProfileFile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

#include "base/Trace.h"
#include "base/Utf8.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "platform/ReplaceFileContent.h"
#include "platform/SystemError.h"
#include "platform/TextConverter.h"

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// ---- text helpers -------------------------------------------------------------------------------------

std::string_view Trim(std::string_view s) {
    // Only spaces and tabs count as blanks: " a b\t" gives "a b", and a text of blanks alone gives
    // an empty view.
    size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

char FoldCase(char c) {
    // ASCII letters only; the bytes of other UTF-8 characters must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

bool IsBlank(std::string_view text) {
    // A stray \r counts as blank here, so a line holding only \r still reads as empty.
    return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Windows keeps quotes only when they do not enclose the whole value; one pair comes off.
std::string_view Unquote(std::string_view value) {
    // Blanks go first, then one pair of matching outer quotes. "x" or 'x' gives x, and "" gives an
    // empty value, while "x with no closing quote stays as it is.
    value = Trim(value);
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\'')) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// ---- line classification ------------------------------------------------------------------------------

struct ParsedLine {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    std::string_view name;   // trimmed section or key name
    std::string_view value;  // raw text after '=', for keys
};

ParsedLine Parse(std::string_view text) {
    // A "\r" before the line end (a stray one, or the last line of a CRLF file without its "\n") is not
    // part of the value.
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::string_view trimmed = Trim(text);
    // Blank lines and lines starting with ';' are neither section nor key.
    if (trimmed.empty() || trimmed.front() == ';') return {};
    if (trimmed.front() == '[') {
        std::string_view inside = trimmed.substr(1);
        // The name runs to the first ']' or, when there is none, to the end: "[ Main ] x" and
        // "[Main" both name Main.
        return {ParsedLine::Kind::Section, Trim(inside.substr(0, inside.find(']'))), {}};
    }
    size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) return {};
    // The name is the trimmed text before the first '='. The value keeps everything after it
    // untrimmed, so "a = b=c" gives the key a and the value " b=c", which Find trims. A line with
    // no '=' is ignored.
    return {ParsedLine::Kind::Key, Trim(trimmed.substr(0, equals)), trimmed.substr(equals + 1)};
}

// ---- UTF-8 and UTF-16 ---------------------------------------------------------------------------------

void AppendUtf16Le(std::string& out, char32_t c) {
    auto unit = [&](uint32_t u) {
        // Low byte first, as UTF-16LE stores each unit.
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    // Characters above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, whose top ten bits
    // give D83D and whose low ten bits give DE00.
    if (c < 0x10000) {
        unit(c);
    } else {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

std::string DecodeUtf16Le(std::string_view bytes, bool& faithful) {
    // An odd last byte cannot form a unit. It is dropped and the profile is marked unfaithful, so
    // it is never written back.
    if (bytes.size() % 2 != 0) {
        faithful = false;
        bytes.remove_suffix(1);
    }
    auto unit = [&](size_t i) {
        return static_cast<char32_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    };
    std::string out;
    out.reserve(bytes.size());
    const size_t count = bytes.size() / 2;
    for (size_t i = 0; i < count; ++i) {
        char32_t c = unit(i);
        // A high unit followed by a low one joins: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = U+1F600.
        if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(unit(i + 1))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            // A lone half of a pair becomes U+FFFD and marks the profile unfaithful.
            c = 0xFFFD;
            faithful = false;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::optional<std::string> EncodeUtf16Le(std::string_view text) {
    std::string out(kUtf16LeBom);
    out.reserve(kUtf16LeBom.size() + 2 * text.size());
    while (!text.empty()) {
        auto c = NextCodePoint(text);
        // Text that is not valid UTF-8 at any point makes the whole encoding fail.
        if (!c) return std::nullopt;
        AppendUtf16Le(out, *c);
    }
    return out;
}

// ---- GBK ----------------------------------------------------------------------------------------------

std::string GbkToUtf8(std::string_view bytes, bool& faithful) {
    platform::TextConverter converter("UTF-8", "GBK");
    // Without a converter the text stays empty and the profile unfaithful: it reads as having no
    // lines and is never saved.
    if (!converter.IsOpen()) {
        faithful = false;
        return {};
    }
    std::string out;
    // A two-byte GBK character takes three bytes in UTF-8, hence half again the input.
    out.reserve(bytes.size() * 3 / 2);
    while (!converter.Convert(bytes, out) && !bytes.empty()) {
        // A byte that is not GBK either: show it as U+FFFD and go on, so the rest of the file stays usable.
        faithful = false;
        out += kReplacementCharacter;
        bytes.remove_prefix(1);
    }
    return out;
}

std::optional<std::string> Utf8ToGbk(std::string_view text) {
    platform::TextConverter converter("GBK", "UTF-8");
    if (!converter.IsOpen()) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    // A single character GBK cannot hold fails the whole encoding, so Save leaves the file as it
    // was.
    if (!converter.Convert(text, out)) return std::nullopt;
    return out;
}

// ---- files --------------------------------------------------------------------------------------------

// A profile is a few kilobytes of settings; anything bigger is not one, and reading it at every use (the
// hot folder reads Tessarin.ini for each file) would cost seconds and memory each time.
constexpr uint64_t kMaxProfileBytes = uint64_t{1} << 20;

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::string& problem) {
    platform::File in = platform::File::OpenRead(file);
    if (!in) {
        // A file that is not there is no problem: every read gives its default.
        const platform::SystemError failure = platform::SystemError::Last();
        // A missing file, or a path running through something that is not a folder, leaves
        // `problem` empty.
        if (!failure.Is(platform::SystemError::Kind::NotFound) &&
            !failure.Is(platform::SystemError::Kind::NotAFolder))
            problem = failure.Text();
        return std::nullopt;
    }
    const auto status = in.Identity();
    if (!status) {
        problem = platform::SystemError::Last().Text();
        return std::nullopt;
    }
    // Only a regular file is read; a folder or a device is reported.
    if (!status->IsRegular()) {
        problem = status->IsDirectory() ? "it is a folder" : "it is not a plain file";
        return std::nullopt;
    }
    const std::string tooBig = "it is larger than 1 MiB";
    // 1 MiB is 1048576 bytes, and the size from the open handle is checked before anything is
    // read.
    if (status->size > kMaxProfileBytes) {
        problem = tooBig;
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(status->size));
    char buffer[16384];
    for (;;) {
        const ptrdiff_t n = in.Read(buffer, sizeof buffer);
        if (n < 0) {
            problem = platform::SystemError::Last().Text();
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<size_t>(n));
        // Checked after each chunk, as the file may have grown since its size was taken.
        if (bytes.size() > kMaxProfileBytes) {  // it grew while being read
            problem = tooBig;
            return std::nullopt;
        }
        // A read shorter than the buffer, including 0 at the end of the file, ends the loop.
        if (static_cast<size_t>(n) < sizeof buffer) return bytes;
    }
}

// Replacing a symbolic link by a regular file would detach the setting from the file the link points to.
std::filesystem::path ResolveLink(const std::filesystem::path& file) {
    std::error_code ec;
    // An error while checking counts as not a link, and the path is used as given.
    if (!std::filesystem::is_symlink(file, ec)) return file;
    auto resolved = std::filesystem::canonical(file, ec);
    // A link that cannot be resolved, such as one to a missing file, is passed on as its own path.
    return ec ? file : resolved;
}

// The file keeps its permission bits, and the rename is made durable too: vkconfig.ini holds the machine's
// calibration.
bool ReplaceFileContent(const std::filesystem::path& file, std::string_view bytes) {
    // The string's bytes are viewed as std::byte without a copy.
    return platform::ReplaceFileContent(ResolveLink(file),
                                        std::as_bytes(std::span(bytes.data(), bytes.size())),
                                        {.keepPermissions = true, .syncFolder = true});
}

std::vector<std::string_view> SplitKeepingEndings(std::string_view text) {
    // Each piece keeps its '\n', and the last one may have none: "a\r\nb" gives "a\r\n" and "b".
    // Empty text gives no lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

}  // namespace

std::optional<ProfileFile> ProfileFile::Load(const std::filesystem::path& file, std::string* problem) {
    std::string why;
    auto bytes = ReadWholeFile(file, why);
    // The caller's text is overwritten in every case, with empty text for a file that was read or
    // is missing.
    if (problem) *problem = why;
    // Only an unreadable file is traced; a missing one is the usual case where defaults apply.
    if (!why.empty()) TraceLine("配置文件不可读: %s: %s", platform::PathText(file).c_str(), why.c_str());
    if (!bytes) return std::nullopt;
    return Decode(*bytes);
}

ProfileFile ProfileFile::Decode(std::string_view bytes) {
    ProfileFile profile;
    std::string text;
    // The BOMs are tested before UTF-8 validity, since a file with a UTF-8 BOM is valid UTF-8 too
    // and would keep the BOM as text. Empty bytes count as UTF-8 and give no lines.
    if (bytes.starts_with(kUtf8Bom)) {
        profile.encoding_ = Encoding::Utf8Bom;
        text = bytes.substr(kUtf8Bom.size());
    } else if (bytes.starts_with(kUtf16LeBom)) {
        profile.encoding_ = Encoding::Utf16Le;
        text = DecodeUtf16Le(bytes.substr(kUtf16LeBom.size()), profile.faithful_);
    } else if (IsValidUtf8(bytes)) {
        profile.encoding_ = Encoding::Utf8;
        text = bytes;
    } else {
        // Files written by the Chinese versions of the original program carry no BOM and are in code page
        // 936.
        profile.encoding_ = Encoding::Gbk;
        text = GbkToUtf8(bytes, profile.faithful_);
    }
    for (std::string_view line : SplitKeepingEndings(text)) {
        // "x\r\n" gives 2, "x\n" gives 1 and a last "x" gives 0; a \r not followed by \n stays in
        // the text.
        size_t endingLength = !line.ends_with('\n') ? 0 : line.ends_with("\r\n") ? 2 : 1;
        profile.lines_.push_back({std::string(line.substr(0, line.size() - endingLength)),
                                  std::string(line.substr(line.size() - endingLength))});
    }
    // The first line ending found becomes the one new lines get, so a CRLF file keeps CRLF. A file
    // with no ending keeps "\n".
    for (const Line& line : profile.lines_) {
        if (!line.ending.empty()) {
            profile.newline_ = line.ending;
            break;
        }
    }
    return profile;
}

std::optional<std::string> ProfileFile::Find(std::string_view section, std::string_view key) const {
    section = Trim(section);
    key = Trim(key);
    // An empty name finds nothing, so a key line with nothing before '=' is never found.
    if (section.empty() || key.empty()) return std::nullopt;
    auto header = FindSection(section);
    if (!header) return std::nullopt;
    auto line = FindKey(*header, key);
    if (!line) return std::nullopt;
    // The value is parsed again from the stored line, then trimmed and unquoted.
    return std::string(Unquote(Parse(lines_[*line].text).value));
}

bool ProfileFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    // A line break in a name or a value would start a new line and change the file's structure at
    // the next read.
    auto writable = [](std::string_view text) { return !HasLineBreak(text) && IsValidUtf8(text); };
    if (section.empty() || key.empty() || !writable(section) || !writable(key) || !writable(value)) {
        return false;
    }
    auto header = FindSection(section);
    if (!header) {
        AppendSection(section, key, value);
        return true;
    }
    if (auto line = FindKey(*header, key)) {
        std::string& text = lines_[*line].text;
        // The key keeps its spelling from the file, while the blanks around '=' and the old value
        // go and the line ending stays: "Key = old" set to new becomes "Key=new".
        text = std::string(Parse(text).name) + "=" + std::string(value);
        return true;
    }
    InsertKey(*header, key, value);
    return true;
}

std::optional<std::string> ProfileFile::Encode() const {
    if (!faithful_) return std::nullopt;
    std::string text;
    for (const Line& line : lines_) {
        text += line.text;
        text += line.ending;
    }
    switch (encoding_) {
        case Encoding::Utf8:
            return text;
        case Encoding::Utf8Bom:
            return std::string(kUtf8Bom) + text;
        case Encoding::Utf16Le:
            return EncodeUtf16Le(text);
        case Encoding::Gbk:
            return Utf8ToGbk(text);
    }
    // Reached only for a value outside the four encodings.
    return std::nullopt;
}

bool ProfileFile::Save(const std::filesystem::path& file) const {
    auto bytes = Encode();
    // When encoding fails, nothing is written and the file keeps its old content.
    return bytes && ReplaceFileContent(file, *bytes);
}

std::optional<size_t> ProfileFile::FindSection(std::string_view section) const {
    // Every line is parsed on each call, and the first matching header wins.
    for (size_t i = 0; i < lines_.size(); ++i) {
        ParsedLine parsed = Parse(lines_[i].text);
        if (parsed.kind == ParsedLine::Kind::Section && EqualsNoCase(parsed.name, section)) return i;
    }
    return std::nullopt;
}

size_t ProfileFile::SectionEnd(size_t header) const {
    // A section ends at the next header line or at the end of the file, so comments and blank
    // lines before the next header count as part of it.
    for (size_t i = header + 1; i < lines_.size(); ++i) {
        if (Parse(lines_[i].text).kind == ParsedLine::Kind::Section) return i;
    }
    return lines_.size();
}

std::optional<size_t> ProfileFile::FindKey(size_t header, std::string_view key) const {
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        ParsedLine parsed = Parse(lines_[i].text);
        if (parsed.kind == ParsedLine::Kind::Key && EqualsNoCase(parsed.name, key)) return i;
    }
    return std::nullopt;
}

void ProfileFile::AppendSection(std::string_view section, std::string_view key, std::string_view value) {
    // An unended last line gets an ending first, so the header cannot be glued onto it.
    EnsureLastLineEnded();
    // A blank line separates the new section from earlier text, unless the file is empty or
    // already ends with a blank line.
    if (!lines_.empty() && !IsBlank(lines_.back().text)) lines_.push_back({"", newline_});
    lines_.push_back({"[" + std::string(section) + "]", newline_});
    lines_.push_back({std::string(key) + "=" + std::string(value), newline_});
}

void ProfileFile::InsertKey(size_t header, std::string_view key, std::string_view value) {
    // After the section's last key, so that blank lines and comments leading into the next section stay
    // with that section.
    size_t position = header + 1;
    const size_t end = SectionEnd(header);
    // With the lines "[A]", "k=1", "", "; b", "[B]", the last key is at 1, so the new key goes at
    // 2, before the blank line. With no keys it goes right after the header.
    for (size_t i = header + 1; i < end; ++i) {
        if (Parse(lines_[i].text).kind == ParsedLine::Kind::Key) position = i + 1;
    }
    // When the line before the insertion point is the file's unended last line, as in "[A]\nk=1"
    // with no final break, it gets the file's line ending so the new key starts a line of its own.
    if (lines_[position - 1].ending.empty()) lines_[position - 1].ending = newline_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(position),
                  Line{std::string(key) + "=" + std::string(value), newline_});
}

void ProfileFile::EnsureLastLineEnded() {
    if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = newline_;
}
