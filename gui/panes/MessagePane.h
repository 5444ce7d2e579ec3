#pragma once

#include <QDateTime>
#include <QDockWidget>
#include <string>
#include <vector>

#include "engine/PrintHost.h"

class QTreeWidget;

// The message log: what the hot folder, the network, the printer library and the window itself had to tell
// the operator, one row each with its time, source and text, newest last, kept for the session. Nothing here
// waits for the operator: an unattended print shop finds the night's messages in this list, not in a pile of
// boxes. The rows keep the message as the core worded it, so a language switch shows them all anew.
class CMessagePane : public QDockWidget {
    Q_OBJECT
public:
    // Beyond this the oldest rows go: a folder that fails every few seconds must not fill the memory.
    static constexpr size_t kMaxEntries = 10000;

    struct Entry {
        QDateTime time;
        ReportSource source;
        std::string text;
    };

    explicit CMessagePane(QWidget* parent = nullptr);

    // An Unnamed source is told by the wording of the message.
    void Add(ReportSource source, const std::string& text);
    const std::vector<Entry>& Entries() const { return m_entries; }
    QTreeWidget* List() const { return m_list; }
    void ReloadLanguage();
    // Messages added while the log was out of sight; its tab says how many, until it is looked at.
    int Unseen() const { return m_unseen; }

    static QString SourceText(ReportSource source);

signals:
    // A message was added, as the log shows it.
    void messageAdded(const QString& source, const QString& text);

private:
    void ShowEntry(int row, const Entry& entry);
    void ShowTitle();

    QTreeWidget* m_list;
    std::vector<Entry> m_entries;
    int m_unseen = 0;
};
