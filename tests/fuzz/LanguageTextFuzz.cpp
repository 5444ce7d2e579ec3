// Interface texts from language files of any bytes, with any language name in Language.ini.

#include "FuzzSupport.h"
#include "base/LanguageText.h"
#include "platform/ProgramDirectory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceTrace();
    // The program directory is pointed at the scratch folder once per process, so each run reads
    // the Language folder written below.
    static const bool home = [] {
        platform::SetProgramDirectory(fuzzsupport::ScratchDir());
        return true;
    }();
    (void)home;
    fuzzsupport::FuzzInput in(data, size);
    const std::string section(in.Short(40));
    const std::string key(in.Short(40));
    const auto language = fuzzsupport::ScratchDir() / "Language";
    testsupport::WriteFile(language / "Language.ini", in.Long());
    const std::string_view texts = in.Rest();
    // Both language files get the same bytes, so whichever one Language.ini names, the same text
    // is read.
    testsupport::WriteFile(language / "english.ini", texts);
    testsupport::WriteFile(language / "chinese.ini", texts);

    // Besides the fuzzed section and key, two fixed keys are looked up in the same fuzzed files.
    for (const auto& [s, k] : {std::pair<std::string, std::string>{section, key},
                               {"MENU", "IDS_FILE"},
                               {"PANE", "IDS_PRINT_PANE"}}) {
        const std::string text = GetLanguageText(s, k, "built-in");
        FUZZ_CHECK(text.size() <= 254 * 4);
    }
    return 0;
}
