// What a front sees of one job in the print queue.
#include "engine/QueueEntry.h"

#include <array>
#include <utility>

namespace {

// Each state has one entry here, and the first entry is the one NameOf falls back to, so Waiting
// must stay first for that fallback to read "waiting".
constexpr std::array<std::pair<QueueState, std::string_view>, 8> kStateNames{{
    {QueueState::Waiting, "waiting"},
    {QueueState::Held, "held"},
    {QueueState::Printing, "printing"},
    {QueueState::Paused, "paused"},
    {QueueState::Printed, "printed"},
    {QueueState::Failed, "failed"},
    {QueueState::Cancelled, "cancelled"},
    {QueueState::Interrupted, "interrupted"},
}};

constexpr std::array<std::pair<QueueMove, std::string_view>, 4> kMoveNames{{
    {QueueMove::Top, "top"},
    {QueueMove::Up, "up"},
    {QueueMove::Down, "down"},
    {QueueMove::Bottom, "bottom"},
}};

// Both lookups scan the table in order, with no index kept, since the tables hold at most eight
// pairs.
template <class T, size_t N>
std::string_view NameOf(const std::array<std::pair<T, std::string_view>, N>& names, T value) {
    for (const auto& [v, name] : names)
        if (v == value) return name;
    // A value with no entry, such as an enum cast from an out-of-range integer, reads as the first
    // entry's name ("waiting" or "top") rather than an empty view.
    return names.front().second;
}

template <class T, size_t N>
std::optional<T> ValueOf(const std::array<std::pair<T, std::string_view>, N>& names, std::string_view name) {
    // Matching is exact and case-sensitive: "Held" or " held" gives nullopt, as does an empty
    // name.
    for (const auto& [v, text] : names)
        if (text == name) return v;
    return std::nullopt;
}

}  // namespace

std::string_view QueueStateName(QueueState state) {
    return NameOf(kStateNames, state);
}
std::optional<QueueState> QueueStateFromName(std::string_view name) {
    return ValueOf(kStateNames, name);
}
std::string_view QueueMoveName(QueueMove move) {
    return NameOf(kMoveNames, move);
}
std::optional<QueueMove> QueueMoveFromName(std::string_view name) {
    return ValueOf(kMoveNames, name);
}
