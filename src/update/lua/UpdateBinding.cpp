#include "update/lua/UpdateBinding.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/web/WebRequest.h"
#include "lua/LuaClass.h"
#include "update/UG_DownLoadManager.h"
#include "update/UG_FileData.h"
#include "update/UG_Tools.h"
#include "update/UG_UpdateData.h"

namespace {

using Manager = UG_DownLoadManager;
using TextList = std::optional<std::vector<std::string>>;

// The setter of a read-only static property (an assignment would otherwise hide it).
void RefuseWrite(const lua::Any&) {
    throw engine::InvalidOperationError("the property is read-only");
}

// --- UG_DownLoadManager ---

// What a requester may read of a finished request, copied: the manager releases the
// request as soon as its callbacks return. Nil when the request could not be started.
lua::Any RequestCopy(const engine::WebRequest* request) {
    if (request == nullptr) {
        return lua::Any();
    }
    const std::vector<std::uint8_t>& body = request->ReceivedData();
    return lua::Any(lua::Any::Table{
        {lua::Any("url"), lua::Any(request->FinalUrl())},
        {lua::Any("responseCode"), lua::Any(static_cast<double>(request->ResponseCode()))},
        {lua::Any("error"), lua::Any(request->Error())},
        {lua::Any("isNetworkError"), lua::Any(request->IsNetworkError())},
        {lua::Any("isHttpError"), lua::Any(request->IsHttpError())},
        {lua::Any("data"), lua::Any(std::string(body.begin(), body.end()))},
    });
}

// callback(request, isDone) is called once when the task ends (an error it raises is
// logged by the manager). Without a callback the request still runs.
void RequestUWRFile(Manager& manager, const std::string& url,
                    std::shared_ptr<lua::LuaFunction> callback,
                    const std::optional<std::string>& savePath) {
    Manager::DownloadCompleteCallback complete;
    if (callback) {
        complete = [callback = std::move(callback)](engine::WebRequest* request, bool isDone) {
            callback->Call({RequestCopy(request), lua::Any(isDone)});
        };
    }
    manager.RequestUWRFile(url, std::move(complete), savePath.value_or(std::string()));
}

void RegisterManager(lua_State* L) {
    lua::LuaClass<Manager>(L, "UG_DownLoadManager")
        .StaticProperty<&Manager::Instance, &RefuseWrite>("Instance")
        .Method<&RequestUWRFile>("RequestUWRFile")
        .Method<&Manager::Update>("Update")
        .Method<&Manager::IsBackGround>("IsBackGround")
        .Method<&Manager::ClearAllDoanload>("ClearAllDoanload")
        .Method<&Manager::GetDownLoadProgress>("GetDownLoadProgress")
        .Method<&Manager::RemoveDownLoadTask>("RemoveDownLoadTask")
        .Method<&Manager::StopDownLoadTask>("StopDownLoadTask")
        .Method<&Manager::TaskCount>("TaskCount")
        .Field<&Manager::DownloadMax>("DownloadMax")
        .ReadOnlyField<&Manager::currCount>("currCount");
}

// --- Records ---

void RegisterRecords(lua_State* L) {
    lua::LuaClass<UG_FileData>(L, "UG_FileData")
        .Constructor<>()
        .Field<&UG_FileData::hash>("hash")
        .Field<&UG_FileData::length>("length")
        .Field<&UG_FileData::moduleIds>("moduleIds")
        .Method<&UG_FileData::Clear>("Clear")
        .Method<&UG_FileData::IsInModuleIDs>("IsInModuleIDs");

    lua::LuaClass<UG_UpdateData>(L, "UG_UpdateData")
        .Constructor<>()
        .Field<&UG_UpdateData::size>("size")
        .Field<&UG_UpdateData::progress>("progress")
        .Field<&UG_UpdateData::saveUrl>("saveUrl")
        .Field<&UG_UpdateData::downloadUrl>("downloadUrl")
        .Field<&UG_UpdateData::versionPath>("versionPath")
        .Field<&UG_UpdateData::fileName>("fileName")
        .Field<&UG_UpdateData::index>("index")
        .Field<&UG_UpdateData::md5>("md5")
        .Field<&UG_UpdateData::indexs>("indexs")
        .Method<&UG_UpdateData::Clear>("Clear");
}

// --- UG_Tools ---

void RegisterTools(lua_State* L) {
    // GetMD5Hash takes a file name: a Lua string cannot tell a name from bytes, and the
    // callers hash files (Util.md5 hashes text).
    lua::LuaClass<UG_Tools>(L, "UG_Tools")
        .StaticFunction<static_cast<std::string (*)(const std::string&)>(&UG_Tools::GetMD5Hash)>(
            "GetMD5Hash")
        .StaticFunction<&UG_Tools::GetPlatformBuildPath>("GetPlatformBuildPath")
        .StaticFunction<&UG_Tools::CopyByteToFile>("CopyByteToFile")
        .StaticFunction<&UG_Tools::CopyFolder>("CopyFolder")
        .StaticFunction<&UG_Tools::DelectDir>("DelectDir")
        .StaticFunction<&UG_Tools::DeleteFile>("DeleteFile")
        .StaticFunction<&UG_Tools::ReadFile>("ReadFile")
        .StaticFunction<&UG_Tools::Readbytes>("Readbytes")
        .StaticFunction<static_cast<bool (*)(const TextList&, const TextList&)>(
            &UG_Tools::EqualList)>("EqualList");
}

}  // namespace

void RegisterUpdateBinding(lua_State* L) {
    lua::StackCheck check(L);
    RegisterTools(L);
    RegisterRecords(L);
    RegisterManager(L);
}
