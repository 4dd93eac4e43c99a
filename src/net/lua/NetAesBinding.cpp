#include "net/lua/NetAesBinding.h"

#include <optional>
#include <string>

#include "engine/core/Errors.h"
#include "lua/LuaClass.h"
#include "net/AES.h"

namespace {

using VexelCore::AES;
using Bytes = AES::Bytes;

template <typename T>
const T& Required(const std::optional<T>& value, const char* name) {
    if (!value) {
        throw engine::ArgumentNullError(name);
    }
    return *value;
}

Bytes Encrypt(const std::optional<Bytes>& plainText, const std::optional<std::string>& Key) {
    return AES::Encrypt(Required(plainText, "plainText"), Required(Key, "Key"));
}

Bytes Decrypt(const std::optional<Bytes>& cipherText, const std::optional<std::string>& Key) {
    return AES::Decrypt(Required(cipherText, "cipherText"), Required(Key, "Key"));
}

std::string EncryptString(const std::optional<std::string>& text,
                          const std::optional<std::string>& key) {
    // The text becomes Encrypt's plainText and the key its Key.
    return AES::EncryptString(Required(text, "plainText"), Required(key, "Key"));
}

std::string DecryptString(const std::optional<Bytes>& bytes,
                          const std::optional<std::string>& key) {
    return AES::DecryptString(Required(bytes, "cipherText"), Required(key, "Key"));
}

}  // namespace

void RegisterAesBinding(lua_State* L) {
    lua::StackCheck check(L);
    lua::LuaClass<AES>(L, "AES")
        .StaticFunction<&Encrypt>("Encrypt")
        .StaticFunction<&Decrypt>("Decrypt")
        .StaticFunction<&EncryptString>("EncryptString")
        .StaticFunction<&DecryptString>("DecryptString");
}
