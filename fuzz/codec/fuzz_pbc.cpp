// Fuzzes protobuf.c's readers: _rmessage_new with every field read back, the one-call
// _decode with sub-messages decoded through its callback, patterns, and _env_register in
// an environment of its own. What a read message accepts, _decode must accept too.
#include "FuzzLua.h"

namespace {

constexpr const char* SETUP = R"(
env = c._env_new()
c._env_register(env, DESCRIPTORS)
local types = { "game.Player", "game.Item", "legacy.Defaults", "legacy.Node" }
local function decode(typename, bytes)
  local t = {}
  if not c._decode(env, decode, t, typename, bytes) then return false end
  return t
end
local function walk(m, typename, depth)
  if depth > 20 then return end
  for _, f in ipairs { "id", "name", "level", "kind", "items", "position", "child", "value",
                       "hp", "title", "mode", "stats", "tags", "big_delta", "crc", "gold" } do
    local code, sub = c._env_type(env, typename, f)
    if code ~= 0 then
      local n = code >= 128 and c._rmessage_size(m, f) or 1
      for i = 0, n - 1 do
        local base = code % 128
        if base == 6 then
          local child = c._rmessage_message(m, f, i)
          if child then walk(child, sub, depth + 1) end
        elseif base == 4 or base == 5 or base == 9 then
          c._rmessage_string(m, f, i)
        elseif base == 2 then
          c._rmessage_real(m, f, i)
        else
          c._rmessage_integer(m, f, i)
          c._rmessage_int64(m, f, i)
        end
      end
    end
  end
end
local pattern = c._pattern_new(env, "game.Item", "id %d name %s kind %d stats %a")
function Run(bytes)
  local selector = bytes:byte(1) or 0
  local body = bytes:sub(2)
  if selector >= 128 then
    local e = c._env_new()
    pcall(c._env_register, e, body)
    return
  end
  local typename = types[selector % #types + 1]
  local m = c._rmessage_new(env, typename, body)
  if m then
    walk(m, typename, 0)
    c._rmessage_delete(m)
  end
  local t = decode(typename, body)
  if m and not t and not c._last_error(env):find("nested deeper") then
    error("BROKEN: _decode refused what _rmessage_new read: " .. c._last_error(env))
  end
  pcall(c._pattern_unpack, pattern, "isiI", 64, body)
end
)";

lua_State* State() {
    static lua_State* L = fuzz_codec::MakeState(SETUP);
    return L;
}

}  // namespace

// The state is made before the first input, so that its allocations are not taken for
// that input's leaks.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    State();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_codec::Call(State(), "Run", data, size);
    return 0;
}
