// UpdateRecord: the local record of the files that the update flow has fetched,
// UpdateFile.xml at UG_GameConfig::PersistentUpdateXmlPath, and the journal beside it in
// which every arrival of a download round is noted.
//
// The update manager records each downloaded file as it arrives. Rewriting the whole
// UpdateFile.xml for every arrival would make a round of n files cost n^2 entries written;
// instead an arrival appends one line to "<UpdateFile.xml>.journal", and the list is
// written into UpdateFile.xml (replacing it atomically) when the round ends, or when the
// next check finds a journal that a round cut short left behind. Reading the record
// applies the journal to the list, so the two always read as one list.
//
// Journal lines (docs/update_file_xml.md) are JSON arrays, one per line, each ended by LF:
//     ["set", bundleName, hash, size, [moduleId, ...]]   the file is held with this content
//     ["remove", bundleName]                             the file is no longer known
// A line that is cut short or does not read ends the journal: a process killed during an
// append leaves at most its last line incomplete, and that arrival is fetched again. The
// update manager notes an arrival only once its file is in place, and notes a file it is
// about to replace as removed first, so the record never claims bytes that are not there.
//
// Errors: engine::FormatError for an UpdateFile.xml that is not well-formed, engine::IOError
// for the file system. Frame thread (the update manager's); one instance per record.
#pragma once

#include <string>

#include "engine/core/File.h"
#include "update/UG_FileData.h"

namespace update {

class UpdateRecord {
public:
    explicit UpdateRecord(std::string xmlPath);

    const std::string& XmlPath() const { return m_xmlPath; }
    std::string JournalPath() const { return m_xmlPath + ".journal"; }
    // Whether a journal file exists.
    bool HasJournal() const;

    // Replaces `list` with UpdateFile.xml (empty when it does not exist) with the journal
    // applied, records taken from UG_ComponentPool. FormatError, `list` unchanged, for an
    // UpdateFile.xml that does not read.
    void Read(UG_FileDataMap& list);

    // Appends one line. IOError when it cannot be written (a part of it may be there; the
    // next Read ignores it).
    void NoteSet(const std::string& bundleName, const UG_FileData& record);
    void NoteRemove(const std::string& bundleName);

    // Writes `list` as UpdateFile.xml (an empty list as an UpdateFile element without
    // entries) and removes the journal. IOError when the list cannot be written: the
    // journal then stays.
    void Fold(const UG_FileDataMap& list);

    // Closes the journal's descriptor (the next note opens it again).
    void Close() { m_journal.Reset(); }

    // The journal's lines applied to `list`, in order, up to the first line that does not
    // read; answers the number of lines applied. For Read, the fuzz target and tests.
    static std::size_t ApplyJournal(std::string_view journal, UG_FileDataMap& list);

private:
    void Append(const std::string& line);

    std::string m_xmlPath;
    engine::UniqueFd m_journal;
};

}  // namespace update
