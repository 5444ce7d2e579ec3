#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/Result.h"
#include "engine/JobRecord.h"

// What `GET /api/history` asks for, read from its query values: the days of arrival (both included, local
// days as --history takes them), the source and outcome, a page (limit, offset) and the form. JSON comes a
// page at a time unless a limit says otherwise; CSV is the whole history unless one does.
struct HistoryRequest {
    static constexpr int64_t kDefaultPage = 100;

    enum class Format { Json, Csv };

    std::optional<std::chrono::year_month_day> since;
    std::optional<std::chrono::year_month_day> until;
    std::optional<JobSource> source;
    std::optional<JobOutcome> outcome;
    int64_t limit = -1;  // -1: every row
    int64_t offset = 0;
    Format format = Format::Json;
    bool newestFirst = false;  // order=newest; oldest first otherwise, as --history lists them

    // Refused with the reason ("limit must be a whole number from 0") for a value that is none of its kind.
    static Result<HistoryRequest> Parse(const std::multimap<std::string, std::string>& values);
    // "2026-12-13".
    static std::optional<std::chrono::year_month_day> ParseDay(const std::string& text);
};
