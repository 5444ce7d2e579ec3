#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/PrintHost.h"

namespace testsupport {

// A host with nobody to tell, for runs where only the printer library's side counts (fuzzing, benchmarks):
// the default layout values, every notice dropped; messages for the operator go to `messages` if given.
class QuietHost : public PrintHost {
public:
    explicit QuietHost(std::FILE* messages = nullptr) : m_messages(messages) {}

    void PostStatusChanged(const std::shared_ptr<CPrintJob>&, int32_t) override {}
    void AddPrintJob(const std::shared_ptr<CPrintJob>&) override {}
    int32_t GetXCopies() override { return 1; }
    int32_t GetXSpacing() override { return 0; }
    int32_t GetYCopies() override { return 1; }
    int32_t GetYSpacing() override { return 0; }
    void BeginAdjustment() override {}
    void EndAdjustment(bool) override {}
    void ShowHead(const RipHead&, const std::string&) override {}
    void BrowseToFolder(const std::filesystem::path&) override {}
    void ReportMessage(const std::string& message) override {
        if (m_messages) std::fprintf(m_messages, "%s\n", message.c_str());
    }

private:
    std::FILE* m_messages;
};

}  // namespace testsupport
