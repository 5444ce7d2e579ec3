#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "net/ClientFilter.h"
#include "net/ListenAddresses.h"

// The start-up values of Tessarin.ini (section setting) and the paths made from them. Everything else in
// the file is read again at the moment of use.
struct CTessarinConfig {
    std::filesystem::path programDirectory;
    std::filesystem::path configPath;      // <program directory>/Tessarin.ini
    std::string printerDllName;            // PrinterDll
    std::filesystem::path printerDllPath;  // <program directory>/<PrinterDll>.so; empty when refused
    std::filesystem::path
        printerSettingPath;           // <program directory>/<PrinterSettingDll>.so; empty when refused
    std::filesystem::path hotFolder;  // HotFolder; relative paths are taken from the program directory
    // Waits that a site may need to tune (milliseconds): a network client silent this long loses its job;
    // a hot-folder file unchanged this long counts as complete where the file system cannot tell; an empty
    // or held hot-folder file is given up after this long.
    int nReceiveTimeoutMs = 60000;
    int nHotFolderSettleMs = 1000;
    int nHotFolderWaitMs = 60000;
    // The job history (<program directory>/jobs.sqlite) keeps the rows of this many days (HistoryDays; 0:
    // every row). KeepNetworkJobs non-zero keeps each network job whole in <program directory>/Received,
    // which holds at most KeepNetworkJobsMiB.
    std::filesystem::path historyPath;
    int nHistoryDays = 400;
    bool bKeepNetworkJobs = false;
    std::filesystem::path receivedFolder;
    uint64_t nKeepNetworkJobsMiB = 10240;  // CReceivedJobStore::kDefaultLimitMiB
    // AllowFrom: the client networks that may print over TCP; everybody without the key.
    CClientFilter clientFilter;
    // ListenAddress: the addresses the TCP print server listens on; every address without the key.
    CListenAddresses listenAddresses;
    // The web console: WebPort (0: off), WebListenAddress (this machine only without the key), and for
    // HTTPS beyond it WebCertificate and WebKey (PEM files, relative to the program directory; made
    // self-signed at the first start when not named); an uploaded job may be WebUploadLimitMiB at most.
    int nWebPort = 9180;
    std::vector<platform::IpAddress> webListenAddresses;
    bool bWebHttps = false;  // WebHttps=1: HTTPS on this machine too
    std::filesystem::path webCertificate;
    std::filesystem::path webKey;
    uint64_t nWebUploadLimitMiB = 4096;
    // LogLevel: what the service's log keeps; nothing without the key or with a word that is no level (a
    // problem then), so that the service's default holds.
    std::optional<LogLevel> logLevel;

    // Why the printer library cannot be used whatever its file holds (Tessarin.ini unreadable, PrinterDll
    // not a base name); empty when nothing in the configuration stands in its way.
    std::string printerDllError;
    // What the operator should hear about the configuration, in the order found.
    std::vector<std::string> problems;

    static CTessarinConfig Load(const std::filesystem::path& programDirectory);
};
