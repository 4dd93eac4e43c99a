#include "net/lua/NetAesBinding.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lua/LuaError.h"
#include "lua/LuaState.h"
#include "net/AES.h"

namespace {

const std::string KEY = "QWE#@!^ptrm58b3d9z^#&kwq";

class NetAesBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        state = std::make_unique<lua::LuaState>();
        state->SetErrorReporter([](const std::string&) {});
        top = lua_gettop(state->L());
        RegisterAesBinding(state->L());
        state->DoString("KEY = '" + KEY + "'");
    }
    void TearDown() override { EXPECT_EQ(lua_gettop(state->L()), top); }

    std::string Global(const char* name) {
        lua_getglobal(state->L(), name);
        std::size_t length = 0;
        const char* s = lua_tolstring(state->L(), -1, &length);
        std::string value = s != nullptr ? std::string(s, length) : std::string("<not a string>");
        lua_pop(state->L(), 1);
        return value;
    }

    std::unique_ptr<lua::LuaState> state;
    int top = 0;
};

TEST_F(NetAesBindingTest, ByteArraysTravelAsStrings) {
    state->DoString(R"(
        plain = "bytes\0with a zero"
        cipher = AES.Encrypt(plain, KEY)
        assert(type(cipher) == "string" and #cipher == 32)
        assert(AES.Decrypt(cipher, KEY) == plain)
        assert(AES.DecryptString(AES.Encrypt("text", KEY), KEY) == "text")
        encrypted = AES.EncryptString("\228\189\160\229\165\189", KEY)
    )");
    std::string plain("bytes\0with a zero", 17);
    EXPECT_EQ(Global("cipher"),
              std::string(reinterpret_cast<const char*>(
                              VexelCore::AES::Encrypt({plain.begin(), plain.end()}, KEY).data()),
                          32));
    EXPECT_EQ(VexelCore::AES::DecryptBase64String(Global("encrypted"), KEY),
              "\xE4\xBD\xA0\xE5\xA5\xBD");
}

TEST_F(NetAesBindingTest, ErrorsReachTheScriptWithTheirMessage) {
    struct Case {
        const char* chunk;
        const char* fragment;
    };
    for (const Case& c : std::vector<Case>{
             {"AES.Encrypt(nil, KEY)",
              "AES.Encrypt: Value cannot be null. (Parameter 'plainText')"},
             {"AES.Encrypt('', KEY)",
              "AES.Encrypt: Value cannot be empty. (Parameter 'plainText')"},
             {"AES.Encrypt('x', nil)", "(Parameter 'Key')"},
             {"AES.Encrypt('x', '0123456789abcde')", "16, 24 or 32 bytes"},
             {"AES.Decrypt(nil, KEY)", "(Parameter 'cipherText')"},
             {"AES.Decrypt('abc', KEY)", "not a multiple of 16"},
             {"AES.Decrypt(string.rep('x', 16), KEY)", "AES.Decrypt: AES decryption failed"},
             {"AES.EncryptString('', KEY)", "(Parameter 'plainText')"},
             {"AES.DecryptString(nil, KEY)", "(Parameter 'cipherText')"},
         }) {
        try {
            state->DoString(c.chunk);
            ADD_FAILURE() << c.chunk << " did not fail";
        } catch (const lua::LuaError& e) {
            EXPECT_NE(e.Message().find(c.fragment), std::string::npos) << e.Message();
        }
    }
}

TEST_F(NetAesBindingTest, ErrorsCanBeCaughtByScripts) {
    state->DoString(R"(
        ok, message = pcall(AES.Decrypt, string.rep("y", 16), KEY)
        assert(not ok)
        message = tostring(message)
    )");
    EXPECT_NE(Global("message").find("padding"), std::string::npos) << Global("message");
}

}  // namespace
