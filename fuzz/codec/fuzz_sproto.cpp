// Fuzzes sproto.core: the bytes as a schema bundle, as a packed frame, and as a message of
// each type of a fixed schema. After one round of encoding and decoding, a decoded table
// must stay the same; pack then unpack must give the bytes back, padded to whole words.
#include "FuzzLua.h"

namespace {

constexpr const char* SETUP = R"(
SP = core.newproto(SprotoBundle.bundle {
  types = {
    { name = "Person", fields = {
      { name = "name", tag = 0, type = "string" },
      { name = "age", tag = 1, type = "integer" },
      { name = "marital", tag = 2, type = "boolean" },
      { name = "children", tag = 3, type = "Person", array = true },
      { name = "price", tag = 5, type = "integer", decimal = 100 },
      { name = "ratio", tag = 6, type = "double" },
      { name = "reals", tag = 7, type = "double", array = true },
      { name = "numbers", tag = 8, type = "integer", array = true },
      { name = "bools", tag = 9, type = "boolean", array = true },
      { name = "names", tag = 10, type = "string", array = true },
      { name = "friends", tag = 11, type = "Person", array = true, key = "name" },
      { name = "scores", tag = 12, type = "Score", array = true, map = true } } },
    { name = "Score", fields = {
      { name = "key", tag = 0, type = "string" },
      { name = "value", tag = 1, type = "integer" } } },
  },
})
local types = { core.querytype(SP, "Person"), core.querytype(SP, "Score") }
local function same(a, b)
  if a == b then return true end
  if type(a) == "number" and type(b) == "number" then return a ~= a and b ~= b end
  if type(a) ~= "table" or type(b) ~= "table" then return false end
  for k, v in pairs(a) do if not same(v, rawget(b, k)) then return false end end
  for k in pairs(b) do if rawget(a, k) == nil then return false end end
  return true
end
function Run(bytes)
  local selector = bytes:byte(1) or 0
  local body = bytes:sub(2)
  if selector % 4 == 0 then
    local ok, sp = pcall(core.newproto, body)
    if ok and sp then core.deleteproto(sp) end
    return
  end
  if selector % 4 == 1 then
    local packed = core.pack(body)
    local back = core.unpack(packed)
    if back:sub(1, #body) ~= body or #back % 8 ~= 0 or back:sub(#body + 1):find("[^\0]") then
      error("BROKEN: pack then unpack changed the bytes")
    end
    pcall(core.unpack, body)
    return
  end
  local st = types[selector % 2 + 1]
  local ok, t = pcall(core.decode, st, body)
  if not ok then return end
  -- After one round the tables must stay the same (compared as tables: keyed arrays come
  -- in the order pairs() gives).
  local ok2, second = pcall(function() return core.decode(st, core.encode(st, t)) end)
  if not ok2 then return end  -- an integer decoded past 2^63 does not encode again
  local third = core.decode(st, core.encode(st, second))
  if not same(second, third) then
    error("BROKEN: decoding what was encoded changed the table")
  end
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
