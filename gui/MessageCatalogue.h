#pragma once

#include <QString>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PrintHost.h"

// The messages the core writes for the operator (the print engine, the TCP server, the hot folder, the
// printer library, the controller board), shown in the interface language. The core words them in one
// language, the one of its trace; each wording is an entry here with "{}" where a value stands (a path, a
// number, a cause), and section MESSAGE of the language files holds its text with %1, %2, ... in their place.
// A value that is itself a known wording (the cause of a failure) is shown in the interface language too; a
// message that is no entry is shown as it came.
class CMessageCatalogue {
public:
    struct Entry {
        const char* szKey;
        // Where a message of this wording comes from; Unnamed for a part of a message (a cause).
        ReportSource source;
        const char* szPattern;
    };

    static std::span<const Entry> Entries();
    // The message in the interface language.
    static QString Translate(const std::string& message);
    // Where the message comes from by its wording: Unnamed when it is no known message.
    static ReportSource SourceOf(const std::string& message);
    // The values of a message of the entry with this key, as the core wrote them; empty when it is another.
    static std::vector<std::string> ValuesOf(const std::string& message, std::string_view key);

private:
    struct Match {
        const Entry* entry = nullptr;
        std::vector<std::string> values;
    };
    static Match Find(const std::string& message);
    static QString Translate(const std::string& message, int depth);
};
