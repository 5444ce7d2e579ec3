/*
 * Splits a list setting at each run of commas, spaces or tabs and drops empty entries, so "a,, b"
 * gives a and b. The views point into `list`, which must outlive them.
 */
#include "net/SettingList.h"

#include <algorithm>

std::vector<std::string_view> CSettingList::Entries(std::string_view list) {
    std::vector<std::string_view> entries;
    size_t at = 0;
    while (at < list.size()) {
        const size_t start = list.find_first_not_of(", \t", at);
        if (start == std::string_view::npos) break;
        const size_t end = std::min(list.find_first_of(", \t", start), list.size());
        entries.push_back(list.substr(start, end - start));
        at = end;
    }
    return entries;
}
