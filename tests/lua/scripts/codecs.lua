-- The message codecs as game scripts use them inside the host: pb with a descriptor set
-- from protoc (arg[1]), sproto.core with a header and a body in one packed frame, and
-- protobuf.c as its Lua wrapper drives it.
local T = require "testlib"
local SprotoBundle = require "sprotobundle"

local f = assert(io.open(arg[1], "rb"))
local descriptors = f:read("*a")
f:close()

-- pb: a login request and its answer.
local pb = require "pb"
T.ok(pb.load(descriptors), "pb.load")
local request = { id = 42, name = "hero", position = { x = 1, y = 2, z = 3 },
  items = { { id = 7, name = "blade", kind = "SWORD" } }, attrs = { hp = 10 }, cat = "tom" }
local bytes = pb.encode("game.Player", request)
local back = pb.decode("game.Player", bytes)
T.eq(back.items[1].kind, "SWORD", "pb enum")
T.eq(back.attrs.hp, 10, "pb map")
T.eq(back.pet, "cat", "pb oneof")
pb.option "encode_order"
local ordered = pb.encode("game.Player", request)
T.eq(pb.encode("game.Player", pb.decode("game.Player", ordered)), ordered,
  "pb decode then encode in field order gives the same bytes")
pb.option "no_encode_order"
-- In field order the last field is the string `cat`: cutting its last byte leaves a length
-- past the end.
T.fails(function() pb.decode("game.Player", ordered:sub(1, #ordered - 1)) end, "past the end")
T.fails(function() pb.encode("game.Player", { level = "x" }) end, "number expected")

-- sproto.core: the header then the body, packed together as the RPC wrapper sends them.
local core = require "sproto.core"
local sp = core.newproto(SprotoBundle.bundle {
  types = {
    { name = "package", fields = { { name = "type", tag = 0, type = "integer" },
      { name = "session", tag = 1, type = "integer" } } },
    { name = "login.request", fields = { { name = "name", tag = 0, type = "string" },
      { name = "version", tag = 1, type = "integer" } } },
  },
  protocols = { { name = "login", tag = 5, request = "login.request" } },
})
local header = core.querytype(sp, "package")
local tag, req = core.protocol(sp, "login")
local frame = core.pack(core.encode(header, { type = tag, session = 1 }) ..
  core.encode(req, { name = "hero", version = 70000 }))
local plain = core.unpack(frame)
local h, used = core.decode(header, plain)
T.eq(h.type, 5, "sproto header")
local body = core.decode(req, plain:sub(used + 1))
T.eq(body.version, 70000, "sproto body after the header")
T.eq(body.name, "hero", "sproto string")
T.fails(function() core.decode(req, "\2\0\0\0") end, "field words do not fit")
core.deleteproto(sp)

-- protobuf.c: register, write field by field, decode in one call.
local c = require "protobuf.c"
local env = c._env_new()
c._env_register(env, descriptors)
local w = c._wmessage_new(env, "game.Item")
c._wmessage_integer(w, "id", 9)
c._wmessage_string(w, "kind", "SHIELD")
local item = {}
T.ok(c._decode(env, function() end, item, "game.Item", c._wmessage_buffer_string(w)), "pbc decode")
T.eq(item.kind, "SHIELD", "pbc enum")
T.eq(pb.decode("game.Item", c._wmessage_buffer_string(w)).id, 9, "pbc bytes read by pb")
T.eq(c._decode(env, function() end, {}, "game.Item", "\8"), false, "pbc refuses a cut varint")
T.ok(c._last_error(env):find("truncated varint"), "pbc last error")
