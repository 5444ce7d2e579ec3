#pragma once

#include <string_view>
#include <vector>

// A setting that holds a list (AllowFrom, ListenAddress): its entries, separated by commas and/or blanks.
class CSettingList {
public:
    static std::vector<std::string_view> Entries(std::string_view list);
};
