// UCWebRequest against nginx (files, images, bundles, sounds), a server of our own (echo,
// error statuses, a stalled answer), nginx over HTTPS, and a port where nothing listens:
// every operation's success and failure, the shared component's life, and the scripts'
// view through the Lua binding.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "WebTestSupport.h"
#include "boot/framework/AppFacade.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/JpegFormat.h"
#include "engine/core/Log.h"
#include "engine/core/PngFormat.h"
#include "engine/core/TextAsset.h"
#include "net/UCWebRequest.h"
#include "net/lua/HttpBinding.h"
#include "script/LuaManager.h"
#include "script/lua/ScriptBinding.h"

namespace brannic::test {
namespace {

namespace fs = std::filesystem;
using engine::WebRequest;
using ::testing::HasSubstr;
using Request = std::shared_ptr<WebRequest>;

class UCWebRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_files = new testsupport::TempDir("brannic-ucweb-files");
        const std::string root = s_files->Path();
        testsupport::WriteText(root + "/hello.txt", "hello, world\n");
        testsupport::WriteText(root + "/big.bin", Noise(3 << 20));
        const auto png = engine::PngFormat::Encode(
            6, 3, std::vector<engine::Color32>(18, engine::Color32(1, 2, 3)));
        testsupport::WriteText(root + "/image.png", std::string(png.begin(), png.end()));
        const auto jpeg = engine::JpegFormat::Encode(
            16, 8, std::vector<engine::Color32>(128, engine::Color32(0, 0, 255)));
        testsupport::WriteText(root + "/photo.jpg", std::string(jpeg.begin(), jpeg.end()));
        testsupport::WriteText(root + "/click.wav", WavFile(0.5));
        const auto bundle =
            engine::AssetBundle::Build("web/ui.vexel3d", {{"note.txt", testsupport::Bytes("hi")}});
        testsupport::WriteText(root + "/ui.vexel3d", std::string(bundle.begin(), bundle.end()));
        s_nginx = new NginxServer(root);
        s_nginx->Start();
        s_echo = new ScriptedHttpServer(&EchoAnswer);
        s_certificates = new testsupport::TempDir("brannic-ucweb-tls");
        const TestCertificates tls = MakeTestCertificates(s_certificates->Path());
        s_caFile = tls.caFile;
        s_https = new NginxServer(root);
        s_https->EnableTls(tls.certificateFile, tls.keyFile);
        s_https->Start();
    }
    static void TearDownTestSuite() {
        delete s_https;
        delete s_echo;
        delete s_nginx;
        delete s_certificates;
        delete s_files;
    }
    void SetUp() override {
        engine::Engine::Reset();
        AppFacade::Reset();
        m_settings = WebRequest::Settings();
        m_dir = std::make_unique<testsupport::TempDir>("brannic-ucweb");
        engine::Application::SetPersistentDataPath(m_dir->Path() + "/persistent");
        fs::create_directories(m_dir->Path() + "/persistent");
        m_log = std::make_unique<engine::ScopedLogCapture>();
    }
    void TearDown() override {
        m_log.reset();
        StepUntil([] { return WebRequest::RunningCount() == 0; });
        WebRequest::SetSettings(m_settings);
        AppFacade::Reset();
        engine::Engine::Reset();
        LuaManager::ClearBindingRegistrars();
    }
    static std::string Refused(const std::string& path = "/x") {
        return "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + path;
    }
    // Steps until the component's routines have all ended.
    static bool Settle(const std::shared_ptr<UCWebRequest>& web) {
        return StepUntil([&] { return web->RunningCoroutines() == 0; });
    }

    static inline testsupport::TempDir* s_files = nullptr;
    static inline testsupport::TempDir* s_certificates = nullptr;
    static inline NginxServer* s_nginx = nullptr;
    static inline NginxServer* s_https = nullptr;
    static inline ScriptedHttpServer* s_echo = nullptr;
    static inline std::string s_caFile;
    engine::WebRequestSettings m_settings;
    std::unique_ptr<testsupport::TempDir> m_dir;
    std::unique_ptr<engine::ScopedLogCapture> m_log;
};

TEST_F(UCWebRequestTest, InstanceLivesOnItsOwnObjectAndIsMadeAgainAfterItGoes) {
    auto first = UCWebRequest::Instance();
    EXPECT_EQ(UCWebRequest::Instance(), first);
    ASSERT_TRUE(first->GetGameObject());
    EXPECT_EQ(first->GetGameObject()->Name(), "WebRequest");
    engine::Object::DestroyImmediate(first->GetGameObject());
    EXPECT_EQ(UCWebRequest::instance, nullptr);
    EXPECT_EQ(m_log->Sink().Count(engine::LogLevel::Info, "WebRequest OnDestroy"), 1);
    auto second = UCWebRequest::Instance();
    EXPECT_NE(second, first);
    EXPECT_TRUE(engine::Object::IsValid(second));
}

TEST_F(UCWebRequestTest, GetHandsOverTheFinishedRequestAndReleasesIt) {
    auto web = UCWebRequest::Instance();
    std::vector<std::string> seen;
    Request kept;
    const auto record = [&](const Request& r) {
        seen.push_back(std::to_string(r->ResponseCode()) + " " + r->Text() + "|" + r->Error());
        kept = r;
    };
    web->Get(s_nginx->Url("/hello.txt"), record);
    ASSERT_TRUE(Settle(web));
    for (const std::string& url :
         {s_nginx->Url("/missing"), s_echo->Url("/chunked"), std::string()}) {
        web->Get(url, record);
        ASSERT_TRUE(Settle(web));
    }
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "200 hello, world\n|");
    EXPECT_THAT(seen[1], ::testing::StartsWith("404 "));
    EXPECT_THAT(seen[1], ::testing::EndsWith("|HTTP/1.1 404 Not Found"));
    EXPECT_EQ(seen[2], "200 hello world|");
    EXPECT_EQ(seen[3], "0 |A web request needs an address (url is empty)");
    EXPECT_TRUE(kept->ReceivedData().empty()) << "released after the callback";
}

TEST_F(UCWebRequestTest, DownloadFileReplacesTheTargetOnlyAfterSuccess) {
    auto web = UCWebRequest::Instance();
    const std::string target = m_dir->Path() + "/big.bin";
    testsupport::WriteText(target, "earlier");
    std::vector<Request> done;
    web->DownloadFile(s_nginx->Url("/big.bin"), target,
                      [&](const Request& r) { done.push_back(r); });
    ASSERT_TRUE(Settle(web));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0]->IsSuccess());
    EXPECT_TRUE(testsupport::ReadText(target) == Noise(3 << 20));

    testsupport::WriteText(target, "earlier");
    const std::vector<std::pair<std::string, std::string>> failing = {
        {s_nginx->Url("/missing"), target},
        {s_echo->Url("/short"), target},
        {s_nginx->Url("/hello.txt"), m_dir->Path() + "/no/such/dir/f"}};
    for (const auto& [url, path] : failing) {
        web->DownloadFile(url, path, [&](const Request& r) { done.push_back(r); });
        ASSERT_TRUE(Settle(web));
    }
    ASSERT_EQ(done.size(), 4u);
    EXPECT_TRUE(done[1]->IsHttpError());
    EXPECT_TRUE(done[2]->IsNetworkError());
    EXPECT_TRUE(done[3]->IsNetworkError());
    EXPECT_THAT(done[3]->Error(), HasSubstr("cannot create"));
    EXPECT_EQ(testsupport::ReadText(target), "earlier");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir->Path())) {
        ++files;
    }
    EXPECT_EQ(files, 2u) << "the target and the persistent folder; no temporary file is left";
}

TEST_F(UCWebRequestTest, TexturesAreDecodedWithTheirSize) {
    auto web = UCWebRequest::Instance();
    std::vector<std::shared_ptr<engine::Texture2D>> got;
    const auto keep = [&](std::shared_ptr<engine::Texture2D> t) { got.push_back(std::move(t)); };
    for (const std::string& url :
         {s_nginx->Url("/image.png"), s_nginx->Url("/photo.jpg"), s_nginx->Url("/missing.png"),
          s_nginx->Url("/hello.txt"), Refused("/a.png")}) {
        web->GetTexture(url, keep);
        ASSERT_TRUE(Settle(web));
    }
    ASSERT_EQ(got.size(), 5u);
    ASSERT_TRUE(got[0] && got[1]);
    EXPECT_EQ(got[0]->Width(), 6);
    EXPECT_EQ(got[0]->Height(), 3);
    EXPECT_EQ(got[0]->GetPixel32(5, 2), engine::Color32(1, 2, 3));
    EXPECT_EQ(got[0]->Name(), "image");
    EXPECT_EQ(got[1]->Width(), 16);
    EXPECT_EQ(got[1]->Height(), 8);
    EXPECT_EQ(got[2], nullptr);
    EXPECT_EQ(got[3], nullptr);
    EXPECT_EQ(got[4], nullptr);
}

TEST_F(UCWebRequestTest, AssetBundlesLoadOrAnswerNoneWithTheirLogLine) {
    auto web = UCWebRequest::Instance();
    std::vector<std::shared_ptr<engine::AssetBundle>> got;
    const auto keep = [&](std::shared_ptr<engine::AssetBundle> b) { got.push_back(std::move(b)); };
    const std::string refused = Refused("/ui.vexel3d");
    for (const std::string& url : {s_nginx->Url("/ui.vexel3d"), refused,
                                   s_nginx->Url("/missing.vexel3d"), s_nginx->Url("/hello.txt")}) {
        web->GetAssetBundle(url, keep);
        ASSERT_TRUE(Settle(web));
    }
    ASSERT_EQ(got.size(), 4u);
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0]->LoadAsset<engine::TextAsset>("note")->Text(), "hi");
    EXPECT_EQ(got[1], nullptr);
    EXPECT_EQ(got[2], nullptr);
    EXPECT_EQ(got[3], nullptr);
    EXPECT_EQ(m_log->Sink().Count(engine::LogLevel::Error,
                                  "GetAssetBundle isNetworkError or isHttpError url: " + refused),
              1);
    EXPECT_EQ(m_log->Sink().Count(engine::LogLevel::Error,
                                  "GetAssetBundle isNetworkError or isHttpError url: " +
                                      s_nginx->Url("/missing.vexel3d")),
              1);
    got[0]->Unload(true);
}

TEST_F(UCWebRequestTest, AudioClipsCallBackOnlyAfterSuccess) {
    auto web = UCWebRequest::Instance();
    std::vector<std::shared_ptr<engine::AudioClip>> got;
    const auto keep = [&](std::shared_ptr<engine::AudioClip> c) { got.push_back(std::move(c)); };
    web->GetAudioClip(s_nginx->Url("/click.wav"), keep, engine::AudioType::WAV);
    web->GetAudioClip(s_nginx->Url("/click.wav?v=1"), keep, engine::AudioType::UNKNOWN);
    web->GetAudioClip(s_nginx->Url("/missing.wav"), keep, engine::AudioType::WAV);
    web->GetAudioClip(Refused("/x.wav"), keep, engine::AudioType::WAV);
    ASSERT_TRUE(Settle(web));
    ASSERT_EQ(got.size(), 2u) << "the two failures never call back";
    for (const auto& clip : got) {
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->Name(), "click");
        EXPECT_FLOAT_EQ(clip->Length(), 0.5f);
        EXPECT_EQ(clip->Frequency(), 8000);
    }
}

TEST_F(UCWebRequestTest, MultipartPostCarriesEverySection) {
    auto web = UCWebRequest::Instance();
    Request done;
    const std::string binary("a\r\n--b\0c", 8);
    web->Post(s_echo->Url("/echo/form"),
              {{"field", testsupport::Bytes("value"), "", ""},
               {"upload", std::vector<std::uint8_t>(binary.begin(), binary.end()), "f\"1.bin",
                "application/octet-stream"}},
              [&](const Request& r) { done = r; });
    ASSERT_TRUE(Settle(web));
    ASSERT_TRUE(done && done->IsSuccess());
    const auto sent = s_echo->Requests().back();
    EXPECT_EQ(sent.method, "POST");
    const std::string type = sent.Header("Content-Type").value_or("");
    ASSERT_THAT(type, ::testing::StartsWith("multipart/form-data; boundary="));
    const std::string boundary = type.substr(type.find('=') + 1);
    EXPECT_EQ(sent.body,
              "--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue\r\n"
                  "--" +
                  boundary +
                  "\r\nContent-Disposition: form-data; name=\"upload\"; "
                  "filename=\"f%221.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                  binary + "\r\n--" + boundary + "--\r\n");
    // A section that would break its header never goes out.
    Request refused;
    web->Post(s_echo->Url("/echo/form"), {{"bad\r\nname", {}, "", ""}},
              [&](const Request& r) { refused = r; });
    ASSERT_TRUE(Settle(web));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->IsNetworkError());
    EXPECT_THAT(refused->Error(), HasSubstr("CR, LF or NUL"));
}

TEST_F(UCWebRequestTest, JsonPostsAndPutUploads) {
    auto web = UCWebRequest::Instance();
    Request json;
    web->PostJson(s_echo->Url("/echo/json"), R"({"a":"中"})", [&](const Request& r) { json = r; });
    ASSERT_TRUE(Settle(web));
    ASSERT_TRUE(json && json->IsSuccess());
    EXPECT_EQ(s_echo->Requests().back().Header("Content-Type"), "application/json;charset=utf-8");
    EXPECT_EQ(s_echo->Requests().back().body, R"({"a":"中"})");
    EXPECT_EQ(m_log->Sink().Count(engine::LogLevel::Info, "200"), 1);

    std::vector<std::string> texts;
    web->PostJsonEa(s_echo->Url("/status/500"), "{}",
                    [&](const std::string& t) { texts.push_back(t); });
    ASSERT_TRUE(Settle(web));
    web->PostJsonEa(s_echo->Url("/echo/ea"), "{}",
                    [&](const std::string& t) { texts.push_back(t); });
    ASSERT_TRUE(Settle(web));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "HTTP/1.1 500 Status 500") << "the error text, not the body";
    EXPECT_THAT(texts[1], ::testing::StartsWith("POST /echo/ea\n"));
    EXPECT_EQ(m_log->Sink().Count(engine::LogLevel::Info, "500"), 1);

    std::vector<bool> puts;
    web->UploadByPut(s_echo->Url("/echo/put"), testsupport::Bytes("raw"),
                     [&](bool ok) { puts.push_back(ok); });
    ASSERT_TRUE(Settle(web));
    EXPECT_EQ(s_echo->Requests().back().method, "PUT");
    EXPECT_EQ(s_echo->Requests().back().body, "raw");
    EXPECT_EQ(s_echo->Requests().back().Header("Content-Type"), std::nullopt);
    web->UploadByPut(s_echo->Url("/status/404"), {}, [&](bool ok) { puts.push_back(ok); });
    web->UploadByPut(Refused(), {}, [&](bool ok) { puts.push_back(ok); });
    ASSERT_TRUE(Settle(web));
    EXPECT_EQ(puts, (std::vector<bool>{true, false, false}));
}

TEST_F(UCWebRequestTest, DestroyingTheComponentEndsItsRequestsWithoutCallbacks) {
    auto web = UCWebRequest::Instance();
    int calls = 0;
    web->Get(s_echo->Url("/stall"), [&](const Request&) { ++calls; });
    web->DownloadFile(s_echo->Url("/stall"), m_dir->Path() + "/stalled",
                      [&](const Request&) { ++calls; });
    web->GetAssetBundle(s_echo->Url("/stall"), [&](auto) { ++calls; });
    StepFrames(3);
    EXPECT_GE(WebRequest::RunningCount(), 3);
    engine::Object::DestroyImmediate(web->GetGameObject());
    StepFrames(3);
    EXPECT_EQ(WebRequest::RunningCount(), 0);
    EXPECT_EQ(engine::AssetBundleWebRequest::RunningCount(), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(fs::exists(m_dir->Path() + "/stalled"));
}

TEST_F(UCWebRequestTest, HttpsIsRefusedUntilItsAuthorityIsGiven) {
    auto web = UCWebRequest::Instance();
    std::vector<Request> done;
    web->Get(s_https->Url("/hello.txt"), [&](const Request& r) { done.push_back(r); });
    ASSERT_TRUE(Settle(web));
    engine::WebRequestSettings trusting = m_settings;
    trusting.caFile = s_caFile;
    WebRequest::SetSettings(trusting);
    web->Get(s_https->Url("/hello.txt"), [&](const Request& r) { done.push_back(r); });
    ASSERT_TRUE(Settle(web));
    ASSERT_EQ(done.size(), 2u);
    EXPECT_TRUE(done[0]->IsNetworkError());
    EXPECT_THAT(done[0]->Error(), HasSubstr("certificate"));
    EXPECT_TRUE(done[1]->IsSuccess());
}

TEST_F(UCWebRequestTest, ScriptsSeeTheWrapperAndTheClientThroughLua) {
    LuaManager::ClearBindingRegistrars();
    LuaManager::AddBindingRegistrar(&RegisterScriptBinding);
    LuaManager::AddBindingRegistrar(&RegisterHttpBinding);
    auto lua = AppFacade::Instance().AddManager<LuaManager>("LuaManager");
    lua_State* L = lua->lua->L();
    lua_pushstring(L, s_nginx->Url("/").c_str());
    lua_setglobal(L, "NGINX");
    lua_pushstring(L, s_echo->Url("/").c_str());
    lua_setglobal(L, "ECHO");
    lua->DoString(R"(
        local web = UCWebRequest.Instance
        web:Get(NGINX .. "hello.txt", function(r)
            got = r.responseCode .. " " .. r.text .. tostring(r.isHttpError)
        end)
        web:GetTexture(NGINX .. "image.png", function(t) size = t.width .. "x" .. t.height end)
        web:Post(ECHO .. "echo/lua", {MultipartFormDataSection("k", "v"),
                                      MultipartFormFileSection("f", "bytes", "a.txt", "text/plain")},
            function(r) posted = r.text end)
        web:PostJsonEa(ECHO .. "status/404", "{}", function(t) eaText = t end)
        web:UploadByPut(ECHO .. "echo/put", "x", function(ok) putOk = ok end)
        local http = HttpNetWork.getInstance()
        syncText = http:GetHttpResponse(NGINX .. "hello.txt", "text/plain")
        missing = http:GetHttpResponse(NGINX .. "missing", "text/plain")
        bytes = http:GetHttpDown(NGINX .. "hello.txt", "")
        limits = http.ConnectTimeOut .. "/" .. http.ReadTimeOut .. "/" .. http._cMaxConnectionLimit
        sendOk, sendErr = pcall(function()
            return http:HttpWebSend(ECHO .. "echo", "b", "f", nil, "POST", "")
        end)
        routine = http:WWWDownloadFile(NGINX .. "hello.txt", function(b) end)
        stamp = http:GetTimeStamp()
    )");
    const auto global = [&](const char* name) {
        lua_getglobal(L, name);
        lua::Any v = lua::Any::FromStack(L, -1);
        lua_pop(L, 1);
        return v;
    };
    EXPECT_EQ(global("syncText"), lua::Any("hello, world\n"));
    EXPECT_TRUE(global("missing").IsNil());
    EXPECT_EQ(global("bytes"), lua::Any("hello, world\n"));
    EXPECT_EQ(global("limits"), lua::Any("5/5/512"));
    EXPECT_EQ(global("sendOk"), lua::Any(false));
    EXPECT_THAT(global("sendErr").AsString(), HasSubstr("backaction"));
    EXPECT_TRUE(global("routine").IsObject());
    EXPECT_GT(global("stamp").AsNumber(), 6.3e13);
    ASSERT_TRUE(StepUntil([&] {
        return !global("got").IsNil() && !global("size").IsNil() && !global("posted").IsNil() &&
               !global("eaText").IsNil() && !global("putOk").IsNil();
    }));
    EXPECT_EQ(global("got"), lua::Any("200 hello, world\nfalse"));
    EXPECT_EQ(global("size"), lua::Any("6x3"));
    EXPECT_THAT(global("posted").AsString(), HasSubstr("name=\"f\"; filename=\"a.txt\""));
    EXPECT_THAT(global("posted").AsString(),
                HasSubstr("Content-Type: text/plain\r\n\r\nbytes\r\n"));
    EXPECT_EQ(global("eaText"), lua::Any("HTTP/1.1 404 Status 404"));
    EXPECT_EQ(global("putOk"), lua::Any(true));
    AppFacade::Instance().RemoveManager("LuaManager");
}

}  // namespace
}  // namespace brannic::test
