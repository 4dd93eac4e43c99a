// The Lua class `AES`: AES.Encrypt(plainText, Key), AES.Decrypt(cipherText, Key),
// AES.EncryptString(text, key) and AES.DecryptString(bytes, key), as in net/AES.h.
//
// Byte arrays travel as Lua strings. A nil argument raises the "Value cannot be null"
// error naming the parameter; every error of net/AES.h becomes a Lua error with its
// message, prefixed by the function's name ("AES.Decrypt: ..."). The Lua host registers
// the class once per state, on the frame thread, before scripts run.
#pragma once

#include "lua/LuaApi.h"

void RegisterAesBinding(lua_State* L);
