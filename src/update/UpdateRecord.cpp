#include "update/UpdateRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/core/Errors.h"
#include "engine/core/TextUtil.h"
#include "script/UG_ComponentPool.h"
#include "update/UG_Tools.h"

namespace update {

namespace {

using Json = nlohmann::json;

// A journal far beyond any round's size is not read whole into memory.
constexpr std::uint64_t MAX_JOURNAL_BYTES = std::uint64_t{512} << 20;

constexpr const char* EMPTY_LIST = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UpdateFile />\n";

// One journal line applied to `list`; false when the line does not read.
bool ApplyLine(std::string_view line, UG_FileDataMap& list) {
    const Json json = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!json.is_array() || json.empty() || !json[0].is_string()) {
        return false;
    }
    const std::string& op = json[0].get_ref<const std::string&>();
    if (json.size() < 2 || !json[1].is_string()) {
        return false;
    }
    const std::string& name = json[1].get_ref<const std::string&>();
    if (!engine::IsSafeRelativePath(name)) {
        return false;
    }
    if (op == "remove" && json.size() == 2) {
        list.Erase(name);
        return true;
    }
    if (op != "set" || json.size() != 5 || !json[2].is_string() || !json[3].is_number_integer() ||
        !json[4].is_array()) {
        return false;
    }
    const std::string& hash = json[2].get_ref<const std::string&>();
    const std::int64_t size = json[3].get<std::int64_t>();
    if (hash.empty() || size < 0) {
        return false;
    }
    std::vector<std::string> ids;
    for (const Json& id : json[4]) {
        if (!id.is_string()) {
            return false;
        }
        ids.push_back(id.get<std::string>());
    }
    std::shared_ptr<UG_FileData> record = UG_ComponentPool::Acquire<UG_FileData>();
    record->hash = hash;
    record->length = size;
    record->moduleIds = std::move(ids);
    // A file noted again moves to the end, as a new entry would.
    list.Erase(name);
    list.InsertOrAssign(name, std::move(record));
    return true;
}

}  // namespace

UpdateRecord::UpdateRecord(std::string xmlPath) : m_xmlPath(std::move(xmlPath)) {}

bool UpdateRecord::HasJournal() const {
    std::error_code error;
    return std::filesystem::exists(JournalPath(), error);
}

std::size_t UpdateRecord::ApplyJournal(std::string_view journal, UG_FileDataMap& list) {
    std::size_t applied = 0;
    std::size_t begin = 0;
    while (begin < journal.size()) {
        const std::size_t end = journal.find('\n', begin);
        if (end == std::string_view::npos) {
            break;  // cut short
        }
        if (!ApplyLine(journal.substr(begin, end - begin), list)) {
            break;
        }
        ++applied;
        begin = end + 1;
    }
    return applied;
}

void UpdateRecord::Read(UG_FileDataMap& list) {
    UG_FileDataMap read;
    UG_Tools::ReadUpdateData(m_xmlPath, read);
    if (HasJournal()) {
        const std::string journal = engine::ReadWholeFile(JournalPath(), MAX_JOURNAL_BYTES);
        ApplyJournal(journal, read);
    }
    list = std::move(read);
}

void UpdateRecord::Append(const std::string& line) {
    if (!m_journal) {
        const std::string directory = std::filesystem::path(m_xmlPath).parent_path().string();
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        if (error) {
            throw engine::IOError("cannot create " + directory + ": " + error.message());
        }
        m_journal = engine::OpenFile(JournalPath(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    engine::WriteFully(m_journal.Get(), line.data(), line.size(), JournalPath());
}

void UpdateRecord::NoteSet(const std::string& bundleName, const UG_FileData& record) {
    Json line = Json::array({"set", bundleName, record.hash, record.length, record.moduleIds});
    Append(line.dump() + "\n");
}

void UpdateRecord::NoteRemove(const std::string& bundleName) {
    Append(Json::array({"remove", bundleName}).dump() + "\n");
}

void UpdateRecord::Fold(const UG_FileDataMap& list) {
    Close();
    if (list.Empty()) {
        std::error_code error;
        if (std::filesystem::exists(m_xmlPath, error) || HasJournal()) {
            engine::WriteFileAtomically(m_xmlPath, EMPTY_LIST);
        }
    } else {
        UG_Tools::SaveUpdateData(list, m_xmlPath);
    }
    if (::unlink(JournalPath().c_str()) != 0 && errno != ENOENT) {
        throw engine::PosixError("cannot remove " + JournalPath(), errno);
    }
}

}  // namespace update
