// Fuzzes pb.decode with each message type of the test schema and each decoding option,
// and pb.load with the same bytes in a state of its own. Whatever decodes must encode (in
// either order), and after one round of encoding and decoding the table must stay the same.
#include "FuzzLua.h"

namespace {

constexpr const char* SETUP = R"(
assert(pb.load(DESCRIPTORS))
local types = { "game.Player", "game.Item", "legacy.Defaults", "legacy.Node" }
local options = { "use_default_values", "use_default_metatable", "no_default_values",
                  "auto_default_values" }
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
  if selector >= 128 then
    local old = pb.state(nil)
    pcall(pb.load, body)
    for name in pb.types() do pcall(pb.decode, name, body) end
    pb.state(old)
    return
  end
  local typename = types[selector % #types + 1]
  pb.option(options[math.floor(selector / 4) % #options + 1])
  pb.option(selector % 32 >= 16 and "int64_as_string" or "int64_as_number")
  local ok, t = pcall(pb.decode, typename, body)
  if not ok then
    if type(t) ~= "string" then error("BROKEN: an error that is not a message") end
    return
  end
  pb.option "encode_order"
  local ordered = pb.encode(typename, t)
  pb.option "no_encode_order"
  -- After one round the tables must stay the same (compared as tables: map entries come
  -- in the order pairs() gives, which may differ from one table to the next).
  local second = pb.decode(typename, pb.encode(typename, t))
  local third = pb.decode(typename, pb.encode(typename, second))
  if not same(second, third) or not same(second, pb.decode(typename, ordered)) then
    error("BROKEN: decoding what was encoded changed the table of " .. typename)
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
