/*
 * Turns a core message back into its entry by matching it against the patterns of kEntries, then
 * uses that match in one of three ways: to show the message in the interface language, to tell
 * where it came from, or to hand back its values. Find cuts each pattern at its "{}" with Pieces
 * and tries every split of the message with Splits. It prefers the first listed entry that fits
 * and, within that entry, the split whose values are themselves entries. Translate looks the
 * matched key up in section MESSAGE and translates each value the same way, down to a bounded
 * depth. Substitute then puts the results in place of %1, %2, and so on. Everything is static and
 * reads only the constant table.
 */
#include "gui/MessageCatalogue.h"

#include <string_view>

#include "base/LanguageText.h"
#include "engine/PrintJob.h"

namespace {

// Section of the language files that holds the translated text of every entry; the text is looked
// up by the entry's szKey.
constexpr const char* kSection = "MESSAGE";
// How deep values inside values are translated: Translate starts at 0 and gives up past 3, so a
// message and at most three levels of nested causes are translated, and anything deeper is shown
// as written.
constexpr int kMaxDepth = 3;

// Order counts: Find takes the first entry, in this order, for which the message splits, so when
// two patterns both fit, the one listed earlier wins. An entry without "{}" matches only a message
// exactly equal to its pattern.
constexpr CMessageCatalogue::Entry kEntries[] = {
    {"PrintingFailed", ReportSource::Printer, "Printing {} failed: {}."},
    {"NetworkJobName", ReportSource::Unnamed, "网络接口打印任务"},
    {"NetworkRefused", ReportSource::Network, "A network job was refused: {}."},
    {"NetworkNotStarted", ReportSource::Network,
     "A network job was not printed: the printer did not start it."},
    {"HotLeft", ReportSource::HotFolder,
     "The hot-folder file {} {}; it is left in place and tried again when it changes."},
    {"HotStaysEmpty", ReportSource::Unnamed, "stays empty"},
    {"HotHeldOpen", ReportSource::Unnamed, "is held open for writing and does not change"},
    {"HotCannotRead", ReportSource::Unnamed, "cannot be opened for reading"},
    {"HotNoSettle", ReportSource::Unnamed, "does not settle"},
    {"HotNotMoved", ReportSource::HotFolder,
     "The hot-folder file {} could not be moved to {}: {}. It will not be printed again unless it changes."},
    {"HotNotMovedAway", ReportSource::HotFolder,
     "The hot-folder file {} could not be moved away: {}. It will not be printed again unless it changes."},
    {"HotNotDeleted", ReportSource::HotFolder,
     "The hot-folder file {} could not be deleted: {}. It will not be printed again unless it changes."},
    {"HotRefused", ReportSource::HotFolder, "The hot-folder file {} {}; it is not printed."},
    {"FileIsLink", ReportSource::Unnamed, "is a symbolic link, which is not followed"},
    {"FileNotPlain", ReportSource::Unnamed, "is not a plain file"},
    {"HotPrintedBefore", ReportSource::HotFolder,
     "The hot-folder file {} was printed whole already (job {} of the job history); it is not printed "
     "again."},
    {"HotReplaced", ReportSource::HotFolder,
     "The hot-folder file {} was replaced while it printed; the new file is left in place and printed in "
     "turn."},
    {"HotFailedBecause", ReportSource::HotFolder,
     "The hot-folder file {} did not print ({}); it was moved to {}."},
    {"HotFailed", ReportSource::HotFolder, "The hot-folder file {} did not print; it was moved to {}."},
    {"HotCancelled", ReportSource::Unnamed, "it was cancelled"},
    {"HotCancelledWaiting", ReportSource::Unnamed, "it was cancelled before it started"},
    {"HotUnreadable", ReportSource::Unnamed, "it cannot be opened for reading: {}"},
    {"NetworkCutShortFrom", ReportSource::Network,
     "The network job from {} ({}) was cut short; the client must send it again."},
    {"NetworkCutShort", ReportSource::Network,
     "The network job ({}) was cut short; the client must send it again."},
    {"HotCutShortAgain", ReportSource::HotFolder,
     "{} was cut short at {} by the service ending; it is printed again."},
    {"HotCutShortGone", ReportSource::HotFolder,
     "{} was cut short at {} by the service ending; it is no longer in the hot folder."},
    {"WindowCutShort", ReportSource::Printer,
     "{} was cut short at {} by the program ending; print it again if it is wanted."},
    {"CommandCutShort", ReportSource::Printer,
     "{} was cut short at {} by the service ending; name it again to print it."},
    {"CutShortByService", ReportSource::Unnamed, "cut short at {} by the service ending"},
    {"CutShortByProgram", ReportSource::Unnamed, "cut short at {} by the program ending"},
    {"StoppedAtCopy", ReportSource::Unnamed, "line {} of {} of copy {} of {}"},
    {"StoppedAtLine", ReportSource::Unnamed, "line {} of {}"},
    {"HistoryWrittenAgain", ReportSource::Unnamed, "The job history {} is written again."},
    {"HistoryDamagedSetAside", ReportSource::Unnamed,
     "The job history {} was damaged ({}); it was set aside as {} and a new one begun."},
    {"HistoryCannotOpenBecause", ReportSource::Unnamed,
     "The job history {} cannot be opened or made ({}); jobs print on without being recorded until it can be "
     "written again."},
    {"HistoryCannotOpen", ReportSource::Unnamed,
     "The job history {} cannot be opened or made; jobs print on without being recorded until it can be "
     "written again."},
    {"HistoryLockedBecause", ReportSource::Unnamed,
     "The job history {} is locked by another program ({}); jobs print on without being recorded until it "
     "can be written again."},
    {"HistoryLocked", ReportSource::Unnamed,
     "The job history {} is locked by another program; jobs print on without being recorded until it can be "
     "written again."},
    {"HistoryReadOnlyBecause", ReportSource::Unnamed,
     "The job history {} cannot be written: it is read-only ({}); jobs print on without being recorded until "
     "it can be written again."},
    {"HistoryReadOnly", ReportSource::Unnamed,
     "The job history {} cannot be written: it is read-only; jobs print on without being recorded until it "
     "can be written again."},
    {"HistoryFullBecause", ReportSource::Unnamed,
     "The job history {} cannot be written: the disk is full ({}); jobs print on without being recorded "
     "until it can be written again."},
    {"HistoryFull", ReportSource::Unnamed,
     "The job history {} cannot be written: the disk is full; jobs print on without being recorded until it "
     "can be written again."},
    {"HistoryDamagedBecause", ReportSource::Unnamed,
     "The job history {} is damaged ({}); jobs print on without being recorded; it is set aside when the "
     "program starts next."},
    {"HistoryDamaged", ReportSource::Unnamed,
     "The job history {} is damaged; jobs print on without being recorded; it is set aside when the program "
     "starts next."},
    {"HistoryNewerBecause", ReportSource::Unnamed,
     "The job history {} was written by a newer Tessarin ({}); it is left as it is; jobs print on without "
     "being recorded."},
    {"HistoryNewer", ReportSource::Unnamed,
     "The job history {} was written by a newer Tessarin; it is left as it is; jobs print on without being "
     "recorded."},
    {"HistoryFailedBecause", ReportSource::Unnamed,
     "The job history {} cannot be written ({}); jobs print on without being recorded until it can be "
     "written again."},
    {"HistoryFailed", ReportSource::Unnamed,
     "The job history {} cannot be written; jobs print on without being recorded until it can be written "
     "again."},
    {"KeptCopyDropped", ReportSource::Network, "The network job {} is not kept in {}: {}; it prints on."},
    {"KeptDiskSlow", ReportSource::Unnamed, "the disk did not keep up with the job"},
    {"LibraryUnusable", ReportSource::Printer, "The printer library cannot be used: {}"},
    {"LibraryCannotLoad", ReportSource::Unnamed, "the printer library {} cannot be loaded: {}"},
    {"LibraryLacksEntry", ReportSource::Unnamed, "the printer library {} lacks the entry {}"},
    {"LibraryPathEmpty", ReportSource::Unnamed, "the printer library path is empty"},
    {"LibraryMissing", ReportSource::Printer, "打印机DLL路径为：{}\n请检测打印机Dll是否存在"},
    {"LibraryNotBound", ReportSource::Printer,
     "the printer library is not bound: the corrections were not stored"},
    {"ServerNotRunning", ReportSource::Network, "The TCP print server is not running: {}"},
    {"ServerCannotListen", ReportSource::Unnamed,
     "the network print server cannot listen on port {}: {} failed: {}"},
    {"ServerCannotListenOn", ReportSource::Unnamed,
     "the network print server cannot listen on {} port {}: {} failed: {}"},
    {"AddressNotHere", ReportSource::Unnamed, "the address is not one of this machine's"},
    {"ServerListensNowhere", ReportSource::Unnamed,
     "the network print server listens nowhere: ListenAddress names no address to listen on"},
    {"ServerRunning", ReportSource::Unnamed, "the network print server is already running"},
    {"RipClosed", ReportSource::Unnamed, "the RIP closed the connection after {} of {} raster lines"},
    {"RipSilent", ReportSource::Unnamed, "the RIP sent nothing for {} ms"},
    {"RipReceiveFailed", ReportSource::Unnamed, "receiving from the RIP failed: {}"},
    {"NoMemory", ReportSource::Unnamed, "there is not enough memory for one raster line"},
    {"FileCannotOpen", ReportSource::Unnamed, "the job file cannot be opened"},
    {"FileCannotRead", ReportSource::Unnamed, "the job file cannot be read"},
    {"FileEnded", ReportSource::Unnamed, "the job file ended or could not be read while printing"},
    {"SpacingNoBytes", ReportSource::Unnamed, "the X spacing leaves no bytes of the raster line"},
    {"LibraryError", ReportSource::Unnamed, "the printer library reported an error while printing"},
    {"LibraryFailed", ReportSource::Unnamed, "the printer library failed to print"},
    {"PrinterNotStarted", ReportSource::Unnamed, "the printer did not start the job"},
    {"CopiesBelowOne", ReportSource::Unnamed, "the copy count is below 1"},
    {"HeadCannotOpen", ReportSource::Unnamed, "the job file cannot be opened or read"},
    {"HeadTooShort", ReportSource::Unnamed, "the job is shorter than its 48-byte header"},
    {"HeadZeroWidth", ReportSource::Unnamed, "the header's width is 0"},
    {"HeadZeroLine", ReportSource::Unnamed, "the header's bytes per line or height is 0"},
    {"HeadZeroPlanes", ReportSource::Unnamed, "the job holds no complete colour plane"},
    {"HeadLineTooLarge", ReportSource::Unnamed, "one raster line of the job exceeds 256 MiB"},
    {"VoltageSendFailed", ReportSource::Unnamed, "发送失败，请检查是否联机！\n{}"},
    {"VoltageReadFailed", ReportSource::Unnamed, "请检查是否联机！\n{}"},
    {"VoltageNoColour", ReportSource::Unnamed, "Head {} has no colour selected; nothing was sent."},
    {"VoltageCurvesShort", ReportSource::Unnamed,
     "The voltage curves in {} hold {} of {} values; nothing was sent."},
    {"VoltageSendStopped", ReportSource::Unnamed,
     "Sending was stopped; {} of {} records reached the controller board."},
    {"VoltageRecordsLost", ReportSource::Unnamed, "{} of {} records did not reach the controller board."},
    {"VoltageStillReading", ReportSource::Unnamed, "The board's records are still being received."},
    {"VoltageQueryFailed", ReportSource::Unnamed,
     "The query could not be sent to the controller board ({})."},
    {"VoltageGroupFailed", ReportSource::Unnamed,
     "Group {} could not be received from the controller board ({})."},
    {"VoltageNoBoard", ReportSource::Unnamed, "No controller board."},
    {"BoardNoDevice", ReportSource::Unnamed, "there is no device number {}"},
    {"BoardNoBoard", ReportSource::Unnamed, "there is no board number {}"},
    {"BoardNoUsb", ReportSource::Unnamed, "this build has no USB support (libusb-1.0)"},
    {"UsbUnavailable", ReportSource::Unnamed, "USB access is not available: {}"},
    {"UsbNoDevice", ReportSource::Unnamed, "No USB device is connected."},
    {"BoardNotConnected", ReportSource::Unnamed,
     "The controller board (VendorID = {}, ProductID = {}) is not connected."},
    {"BoardCannotOpen", ReportSource::Unnamed,
     "The controller board (VendorID = {}, ProductID = {}) cannot be opened: {}"},
    {"JobNotChanged", ReportSource::Window, "The job {} was not changed: {}."},
    {"QueueNoSuchJob", ReportSource::Unnamed, "there is no job with that id in the queue"},
    {"QueueNetworkHold", ReportSource::Unnamed,
     "a network job is printed as it arrives; its RIP cannot be kept waiting"},
    {"QueueHeldAlready", ReportSource::Unnamed, "the job is held already"},
    {"QueueOnlyWaitingHeld", ReportSource::Unnamed, "only a waiting job can be held"},
    {"QueueNotHeld", ReportSource::Unnamed, "the job is not held"},
    {"QueueNetworkMove", ReportSource::Unnamed,
     "a network job prints in the order it arrived and cannot be moved"},
    {"QueueOnlyWaitingMoved", ReportSource::Unnamed, "only a waiting or held job can be moved"},
    {"QueueFirst", ReportSource::Unnamed, "the job is first in line already"},
    {"QueueLast", ReportSource::Unnamed, "the job is last in line already"},
    {"QueueEnded", ReportSource::Unnamed, "the job has ended already"},
    {"QueueCancelling", ReportSource::Unnamed, "the job is being cancelled already"},
    {"QueuePausedAlready", ReportSource::Unnamed, "the job is paused already"},
    {"QueueOnlyPrintingPaused", ReportSource::Unnamed, "only a printing job can be paused"},
    {"QueueOnlyPausedResumed", ReportSource::Unnamed, "only a paused job can be resumed"},
    {"QueueOnlyEndedRemoved", ReportSource::Unnamed, "only a job that has ended can be removed"},
    {"ProgramStopped", ReportSource::Unnamed, "the program stopped"},
    {"ServiceStopped", ReportSource::Unnamed, "the service stopped"},
};

// The literal pieces of a pattern around its "{}": n values need n + 1 pieces, the outer ones maybe empty.
std::vector<std::string_view> Pieces(std::string_view pattern) {
    // For "Printing {} failed: {}." this yields "Printing ", " failed: " and ".". A pattern that
    // starts or ends with "{}" gets an empty first or last piece, and a pattern with no "{}" gives
    // the whole pattern as its only piece.
    std::vector<std::string_view> pieces;
    for (;;) {
        const size_t at = pattern.find("{}");
        // When no "{}" is left, at is npos and substr keeps the whole remainder as the last piece.
        pieces.push_back(pattern.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        // Skips the two characters of "{}" so the next search starts after it.
        pattern.remove_prefix(at + 2);
    }
}

// Every way the text from `from` on splits into non-empty values between the pieces from `index` on;
// `found` sees each complete split.
template <typename Found>
void Splits(std::string_view text, size_t from, const std::vector<std::string_view>& pieces, size_t index,
            std::vector<std::string>& values, Found& found) {
    // All pieces placed: a split counts only when it used up the whole text.
    if (index == pieces.size()) {
        if (from == text.size()) found(values);
        return;
    }
    const std::string_view piece = pieces[index];
    const bool last = index + 1 == pieces.size();
    // Where the value before this piece may end: the piece must follow it (at the very end for the last).
    for (size_t at = from + 1; at <= text.size(); ++at) {
        // at starts at from + 1, so every value has at least one character, and each later place
        // where the piece occurs is tried in turn, shortest value first. The last piece must end
        // the text exactly: with piece "." in a 40-character text, only at = 39 passes, and an
        // empty last piece passes only at = text.size(), so the value takes the rest.
        if (last && text.size() - at != piece.size()) continue;
        if (text.compare(at, piece.size(), piece) != 0) continue;
        // Push, recurse, pop: while found runs, values holds exactly one value per placed piece,
        // and it is back to its starting size when the loop moves on.
        values.emplace_back(text.substr(from, at - from));
        Splits(text, at + piece.size(), pieces, index + 1, values, found);
        values.pop_back();
    }
}

// Puts values[n-1] in place of each %n, where n is a single digit from 1 to 9. With values "a.prn"
// and "x", "Printing %1 failed: %2." becomes "Printing a.prn failed: x.".
QString Substitute(const QString& text, const std::vector<QString>& values) {
    // One pass, so a value holding "%2" stays as it is.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1].isDigit() &&
            text[i + 1] != QLatin1Char('0')) {
            const size_t n = static_cast<size_t>(text[i + 1].digitValue());
            // A %n beyond the number of values, like %3 with two values, is not replaced; both its
            // characters fall through and are copied as written, as is "%0".
            if (n <= values.size()) {
                out += values[n - 1];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

// A view over the whole constant table in its declared order.
std::span<const CMessageCatalogue::Entry> CMessageCatalogue::Entries() {
    return kEntries;
}

// Returns the first entry, in table order, that the message fits, together with its values; entry
// is null and values empty when none fits. An entry with no "{}" is taken at once on an exact
// match. bestScore is still -1 whenever a new entry is tried, because best changes only when an
// entry fits and that entry returns at once. So the first split found always wins over -1, and a
// later split of the same entry replaces it only with a strictly higher score; on a tie the
// earlier split stays.
CMessageCatalogue::Match CMessageCatalogue::Find(const std::string& message) {
    Match best;
    int bestScore = -1;
    for (const Entry& entry : kEntries) {
        const std::vector<std::string_view> pieces = Pieces(entry.szPattern);
        const std::string_view text(message);
        if (pieces.size() == 1) {
            if (text == pieces[0]) return {&entry, {}};
            continue;
        }
        // Cheap rejection before any split is tried: the first piece must open the message.
        if (!text.starts_with(pieces[0])) continue;
        std::vector<std::string> values;
        // Of several splits, the one whose values are known wordings themselves wins: "file a b stays empty".
        auto found = [&](const std::vector<std::string>& split) {
            int score = 0;
            // Each value that Find itself recognises adds 1. For "The hot-folder file a b stays
            // empty; it is left in place …", the split "a" / "b stays empty" scores 0, "a b" /
            // "stays empty" scores 1 and wins, and "a b stays" / "empty" scores 0.
            for (const std::string& value : split) score += Find(value).entry ? 1 : 0;
            if (score > bestScore) {
                bestScore = score;
                best = {&entry, split};
            }
        };
        Splits(text, pieces[0].size(), pieces, 1, values, found);
        // Stops at the first entry that produced any split, so later entries are never tried even
        // if they would score higher.
        if (best.entry == &entry) return best;
    }
    // Reached only when no entry fitted, with best still empty.
    return best;
}

QString CMessageCatalogue::Translate(const std::string& message) {
    return Translate(message, 0);
}

// Falls back to the message as written when the depth is exceeded, when no entry fits, or when the
// key has no text in section MESSAGE of the current language files.
QString CMessageCatalogue::Translate(const std::string& message, int depth) {
    const QString asIs = QString::fromStdString(message);
    if (depth > kMaxDepth) return asIs;
    const Match match = Find(message);
    if (!match.entry) return asIs;
    // The empty default marks a missing key, and then the core's own wording is kept.
    const std::string text = GetLanguageText(kSection, match.entry->szKey, "");
    if (text.empty()) return asIs;
    std::vector<QString> values;
    // Each value is translated one level deeper, so a cause that is itself an entry is shown
    // translated, while a path or number that fits nothing comes back unchanged.
    for (const std::string& value : match.values) values.push_back(Translate(value, depth + 1));
    // Language files write a line break as backslash followed by n; that pair is turned into a
    // real break before the values go in, so a value holding the same pair is left untouched.
    return Substitute(QString::fromStdString(text).replace(QLatin1String("\\n"), QLatin1String("\n")),
                      values);
}

// Gives the values exactly as Find split them, untranslated, but only when the best match is the
// entry with this key. A message that fits no entry, or fits a different entry, gives an empty
// vector. The key is compared as text, not as a pointer.
std::vector<std::string> CMessageCatalogue::ValuesOf(const std::string& message, std::string_view key) {
    Match match = Find(message);
    if (!match.entry || match.entry->szKey != key) return {};
    return std::move(match.values);
}

// Unnamed both for a message that fits no entry and for one whose matched entry is itself Unnamed.
ReportSource CMessageCatalogue::SourceOf(const std::string& message) {
    const Match match = Find(message);
    if (!match.entry) return ReportSource::Unnamed;
    // A failed network job is the network's, whoever words it.
    if (match.entry->source == ReportSource::Printer && !match.values.empty() &&
        match.values.front() == kNetworkJobName)
        return ReportSource::Network;
    // Otherwise the entry's own source; for example, "A network job was refused: x." gives
    // Network.
    return match.entry->source;
}
