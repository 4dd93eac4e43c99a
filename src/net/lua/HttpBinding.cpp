#include "net/lua/HttpBinding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Routine.h"
#include "engine/core/Texture2D.h"
#include "engine/web/WebDownloads.h"
#include "engine/web/WebRequest.h"
#include "lua/LuaClass.h"
#include "net/HttpNetWork.h"
#include "net/HttpText.h"
#include "net/UCWebRequest.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using engine::WebRequest;

void RefuseWrite(const lua::Any&) {
    throw engine::InvalidOperationError("the property is read-only");
}

const Bytes& Required(const std::optional<Bytes>& bytes, const char* name) {
    if (!bytes) {
        throw engine::ArgumentNullError(name);
    }
    return *bytes;
}

// The two kinds of multipart section scripts make.
struct MultipartFormDataSection : engine::MultipartFormSection {
    MultipartFormDataSection(std::string sectionName, Bytes bytes,
                             std::optional<std::string> type) {
        name = std::move(sectionName);
        data = std::move(bytes);
        contentType = type.value_or("");
    }
};
struct MultipartFormFileSection : engine::MultipartFormSection {
    MultipartFormFileSection(std::string sectionName, Bytes bytes, std::string file,
                             std::optional<std::string> type) {
        name = std::move(sectionName);
        data = std::move(bytes);
        fileName = std::move(file);
        contentType = type.value_or("application/octet-stream");
    }
};

const std::string& SectionName(engine::MultipartFormSection& s) {
    return s.name;
}
const Bytes& SectionData(engine::MultipartFormSection& s) {
    return s.data;
}
const std::string& SectionFileName(engine::MultipartFormSection& s) {
    return s.fileName;
}
const std::string& SectionContentType(engine::MultipartFormSection& s) {
    return s.contentType;
}

// --- WebRequest, as the finished request a callback reads ---

std::string RequestText(WebRequest& r) {
    return net::HttpText::DecodeBody(r.ReceivedData());
}
const Bytes& RequestData(WebRequest& r) {
    return r.ReceivedData();
}
double Downloaded(WebRequest& r) {
    return static_cast<double>(r.DownloadedBytes());
}
std::optional<std::string> ResponseHeader(WebRequest& r, const std::string& name) {
    return r.GetResponseHeader(name);
}

// --- Texture2D ---

bool LoadImage(engine::Texture2D& t, const std::optional<Bytes>& bytes) {
    try {
        t.LoadImage(Required(bytes, "data"));
        return true;
    } catch (const engine::FormatError&) {
        return false;
    }
}

// --- HttpNetWork ---

using Http = HttpNetWork;

int MaxConnectionLimit(Http&) {
    return Http::_cMaxConnectionLimit;
}

std::optional<std::string> HttpWebSend(Http& h, const std::string& url,
                                       const std::optional<Bytes>& buffer,
                                       const std::string& filepath, Http::TextCallback backaction,
                                       const std::string& metype, const std::string& contentType) {
    return h.HttpWebSend(url, Required(buffer, "buffer"), filepath, backaction, metype,
                         contentType);
}

std::optional<std::string> PostWebRequestData(Http& h, const std::string& url,
                                              const std::optional<Bytes>& paramData,
                                              const std::string& metype,
                                              const std::string& contentType,
                                              const std::optional<std::string>& header,
                                              std::int32_t timeout) {
    return h.PostWebRequestData(url, Required(paramData, "paramData"), metype, contentType, header,
                                timeout);
}

std::shared_ptr<engine::Routine> Shared(std::unique_ptr<engine::Routine> routine) {
    return std::shared_ptr<engine::Routine>(std::move(routine));
}

std::shared_ptr<engine::Routine> WWWDownloadFile(Http& h, const std::string& url,
                                                 std::function<void(const Bytes&)> a) {
    return Shared(h.WWWDownloadFile(url, std::move(a)));
}
std::shared_ptr<engine::Routine> UploadFile(Http& h, const std::string& url,
                                            const std::optional<Bytes>& bytes,
                                            std::function<void()> action, const std::string& metype,
                                            const std::string& contentType) {
    return Shared(
        h.UploadFile(url, Required(bytes, "bytes"), std::move(action), metype, contentType));
}
std::shared_ptr<engine::Routine> DownloadTextureFile(
    Http& h, const std::string& url,
    std::function<void(bool, std::shared_ptr<engine::Texture2D>)> action, const std::string& metype,
    const std::string& contentType) {
    return Shared(h.DownloadTextureFile(url, std::move(action), metype, contentType));
}

double TimeStamp(Http& h) {
    return static_cast<double>(h.GetTimeStamp());
}

// --- UCWebRequest ---

using Web = UCWebRequest;

std::vector<engine::MultipartFormSection> Sections(
    const std::vector<std::shared_ptr<engine::MultipartFormSection>>& list) {
    std::vector<engine::MultipartFormSection> out;
    out.reserve(list.size());
    for (const auto& section : list) {
        if (!section) {
            throw engine::ArgumentNullError("lstformData holds a nil section");
        }
        out.push_back(*section);
    }
    return out;
}

void Post(Web& w, const std::string& url,
          const std::vector<std::shared_ptr<engine::MultipartFormSection>>& list,
          Web::RequestCallback done) {
    w.Post(url, Sections(list), std::move(done));
}

void UploadByPut(Web& w, const std::string& url, const std::optional<Bytes>& bytes,
                 std::function<void(bool)> done) {
    w.UploadByPut(url, Required(bytes, "contentBytes"), std::move(done));
}

void GetAudioClip(Web& w, const std::string& url,
                  std::function<void(std::shared_ptr<engine::AudioClip>)> done,
                  std::optional<engine::AudioType> type) {
    w.GetAudioClip(url, std::move(done), type.value_or(engine::AudioType::UNKNOWN));
}

}  // namespace

void RegisterHttpBinding(lua_State* L) {
    lua::StackCheck check(L);
    using engine::AudioType;
    lua::RegisterEnum<AudioType>(L, "AudioType",
                                 {{"UNKNOWN", AudioType::UNKNOWN},
                                  {"WAV", AudioType::WAV},
                                  {"OGGVORBIS", AudioType::OGGVORBIS},
                                  {"MPEG", AudioType::MPEG}});

    lua::LuaClass<WebRequest>(L, "WebRequest")
        .ReadOnly<&WebRequest::Url>("url")
        .ReadOnly<&WebRequest::MethodName>("method")
        .ReadOnly<&WebRequest::IsDone>("isDone")
        .ReadOnly<&WebRequest::IsNetworkError>("isNetworkError")
        .ReadOnly<&WebRequest::IsHttpError>("isHttpError")
        .ReadOnly<&WebRequest::ResponseCode>("responseCode")
        .ReadOnly<&WebRequest::Error>("error")
        .ReadOnly<&Downloaded>("downloadedBytes")
        .ReadOnly<&RequestText>("text")
        .ReadOnly<&RequestData>("data")
        .Method<&ResponseHeader>("GetResponseHeader");

    lua::LuaClass<engine::Texture2D>(L, "Texture2D")
        .Base<engine::Asset>()
        .Constructor<std::string, int, int>()
        .ReadOnly<&engine::Texture2D::Width>("width")
        .ReadOnly<&engine::Texture2D::Height>("height")
        .Method<&engine::Texture2D::GetPixel>("GetPixel")
        .Method<&engine::Texture2D::EncodeToPNG>("EncodeToPNG")
        .Method<&LoadImage>("LoadImage");

    lua::LuaClass<engine::MultipartFormSection>(L, "IMultipartFormSection")
        .ReadOnly<&SectionName>("sectionName")
        .ReadOnly<&SectionData>("sectionData")
        .ReadOnly<&SectionFileName>("fileName")
        .ReadOnly<&SectionContentType>("contentType");
    lua::LuaClass<MultipartFormDataSection>(L, "MultipartFormDataSection")
        .Base<engine::MultipartFormSection>()
        .Constructor<std::string, Bytes, std::optional<std::string>>();
    lua::LuaClass<MultipartFormFileSection>(L, "MultipartFormFileSection")
        .Base<engine::MultipartFormSection>()
        .Constructor<std::string, Bytes, std::string, std::optional<std::string>>();

    lua::LuaClass<engine::Routine>(L, "Routine");

    lua::LuaClass<Http>(L, "HttpNetWork")
        .Constructor<>()
        .StaticFunction<&Http::getInstance>("getInstance")
        .Field<&Http::ConnectTimeOut>("ConnectTimeOut")
        .Field<&Http::ReadTimeOut>("ReadTimeOut")
        .ReadOnly<&MaxConnectionLimit>("_cMaxConnectionLimit")
        .Method<&Http::CheckServicePoint>("CheckServicePoint")
        .Method<&HttpWebSend>("HttpWebSend")
        .Method<&Http::GetHttpResponseData>("GetHttpResponseData")
        .Method<&Http::PostWebRequest>("PostWebRequest")
        .Method<&PostWebRequestData>("PostWebRequestData")
        .Method<&Http::GetReturnUrl>("GetReturnUrl")
        .Method<&Http::GetReturnByte>("GetReturnByte")
        .Method<&Http::GetHttpResponse>("GetHttpResponse")
        .Method<&Http::GetHttpDown>("GetHttpDown")
        .Method<&Http::PutDownloadFile>("PutDownloadFile")
        .Method<&Http::PutMessageFile>("PutMessageFile")
        .Method<&TimeStamp>("GetTimeStamp")
        .Method<&WWWDownloadFile>("WWWDownloadFile")
        .Method<&UploadFile>("UploadFile")
        .Method<&DownloadTextureFile>("DownloadTextureFile");

    lua::LuaClass<Web>(L, "UCWebRequest")
        .Base<engine::Behaviour>()
        .StaticProperty<&Web::Instance, &RefuseWrite>("Instance")
        .Method<&Web::Get>("Get")
        .Method<&Web::DownloadFile>("DownloadFile")
        .Method<&Web::GetTexture>("GetTexture")
        .Method<&Web::GetAssetBundle>("GetAssetBundle")
        .Method<&GetAudioClip>("GetAudioClip")
        .Method<&Post>("Post")
        .Method<&Web::PostJson>("PostJson")
        .Method<&Web::PostJsonEa>("PostJsonEa")
        .Method<&UploadByPut>("UploadByPut");
}
