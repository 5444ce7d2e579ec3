/*
 * Buffers writes to a file made by Create and keeps the first failure with its message. Once a
 * write fails, every later Write and flush returns false. WriteWhole builds a complete file under
 * a ".part" name with no buffer and renames it into place, removing the part file if the rename
 * fails.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

bool OutputFile::Create(const std::filesystem::path& path, size_t bufferSize) {
    // Create can reuse the object: it closes any previous file and clears the failure state first.
    Close();
    m_path = path;
    m_failed = false;
    m_error.clear();
    m_used = 0;
    platform::File file = platform::File::Create(path);
    if (!file) return Fail("cannot create");
    m_file = std::move(file);
    m_buffer.assign(bufferSize, 0);
    return true;
}

bool OutputFile::Write(std::span<const uint8_t> bytes) {
    if (m_failed || !m_file) return false;
    // With a 64 KiB buffer holding 60 KiB, a 10 KiB piece flushes and is then copied, and a 70 KiB
    // piece flushes and goes straight to the file. With buffer size 0, as WriteWhole uses, every
    // non-empty piece goes direct.
    if (bytes.size() > m_buffer.size() - m_used) {
        if (!FlushBuffer()) return false;
        // A piece as large as the buffer gains nothing from a copy.
        if (bytes.size() >= m_buffer.size()) return WriteDirect(bytes.data(), bytes.size());
    }
    if (!bytes.empty()) std::memcpy(m_buffer.data() + m_used, bytes.data(), bytes.size());
    m_used += bytes.size();
    return true;
}

bool OutputFile::Close() {
    // Never created or already closed: reports only whether a failure was recorded.
    if (!m_file) return !m_failed;
    bool flushed = FlushBuffer();
    bool closed = m_file.Close() || Fail("cannot close");
    m_buffer = {};
    return flushed && closed && !m_failed;
}

bool OutputFile::WriteWhole(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                            std::string& error) {
    // Written aside and renamed into place: whoever watches the folder sees the whole file or none of it.
    std::filesystem::path part = path;
    part += ".part";
    OutputFile file;
    // A buffer size of 0 means the bytes are written straight through, with no copy.
    bool ok = file.Create(part, 0) && file.Write(bytes) && file.Close();
    if (!ok) {
        error = file.Error();
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) {
        error = "cannot rename " + part.string() + ": " + ec.message();
        std::filesystem::remove(part, ec);
        return false;
    }
    return true;
}

bool OutputFile::FlushBuffer() {
    if (m_failed) return false;
    size_t used = m_used;
    // m_used is reset before the write, so a failed flush is not sent again by Close.
    m_used = 0;
    return WriteDirect(m_buffer.data(), used);
}

bool OutputFile::WriteDirect(const uint8_t* data, size_t size) {
    return m_file.Write(data, size) || Fail("cannot write");
}

bool OutputFile::Fail(std::string what) {
    // errno is read before the message is built, since building strings could change it.
    int code = errno;
    m_failed = true;
    if (m_error.empty()) {
        m_error = std::move(what) + " " + m_path.string() + ": " + std::system_category().message(code);
    }
    return false;
}
