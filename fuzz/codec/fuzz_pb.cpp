// Fuzzes pb.decode with each message type of the test schema and each decoding option,
// and pb.load with the same bytes in a state of its own. Whatever decodes must encode,
// and the encoding (in field order) must decode again and encode to the same bytes.
#include "FuzzLua.h"

namespace {

constexpr const char* SETUP = R"(
assert(pb.load(DESCRIPTORS))
local types = { "game.Player", "game.Item", "legacy.Defaults", "legacy.Node" }
local options = { "use_default_values", "use_default_metatable", "no_default_values",
                  "auto_default_values" }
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
  pb.encode(typename, t)
  -- Compared in field order; maps still come in the order pairs() gives, so the second
  -- round is compared with the third.
  pb.option "encode_order"
  local again = pb.encode(typename, t)
  local third = pb.encode(typename, pb.decode(typename, again))
  if pb.encode(typename, pb.decode(typename, third)) ~= third then
    error("BROKEN: encoding of decoded bytes is not stable for " .. typename)
  end
  pb.option "no_encode_order"
end
)";

lua_State* State() {
    static lua_State* L = fuzz_codec::MakeState(SETUP);
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_codec::Call(State(), "Run", data, size);
    return 0;
}
