-- The native modules the scripts expect are all there and usable.
local T = require "testlib"

local cjson = require "cjson"
local text = cjson.encode({ name = "hero", level = 3, items = { 1, 2 } })
local back = cjson.decode(text)
T.eq(back.name, "hero", "cjson round trip")
T.eq(#back.items, 2, "cjson array")
T.fails(function() cjson.decode("{oops") end, "Expected")

local safe = require "cjson.safe"
local value, err = safe.decode("{oops")
T.eq(value, nil, "cjson.safe returns nil")
T.ok(err ~= nil, "cjson.safe returns the error")

local lpeg = require "lpeg"
local digits = lpeg.C(lpeg.R("09") ^ 1)
T.eq(digits:match("2026-12"), "2026", "lpeg match")

local socket = require "socket.core"
T.ok(type(socket.gettime()) == "number", "socket.core gettime")
T.ok(socket.tcp ~= nil, "socket.core tcp")

T.eq(bit.band(0xf0, 0x3c), 0x30, "bit.band")
T.eq(bit.lshift(1, 10), 1024, "bit.lshift")
T.eq(require("bit"), bit, "bit is a module too")

-- The message codecs, opened as native modules too (tests/lua/scripts/codecs.lua uses them).
T.eq(type(require("pb").decode), "function", "pb")
T.eq(type(require("sproto.core").pack), "function", "sproto.core")
T.eq(type(require("protobuf.c")._env_new), "function", "protobuf.c")
