-- Bundle mode, as on a device: scripts come from the embedded scripts and from the
-- encrypted script bundles listed in files.txt, never from plain files. Runs against the
-- app made by lua_host_fixture (`brannic lua --bundle-mode --app ... --persistent ...`).
local T = require "testlib"  -- the fixture embeds the assertions too

T.eq(require("Embedded").where, "embedded", "embedded script")
T.eq(require("Game.Core.Bundled").where, "bundle", "script from an encrypted bundle")
T.eq(require("Shared").where, "embedded", "the embedded copy wins over the bundle's")
T.fails(function() require "fixtures.helper" end, "no script 'fixtures.helper'")

-- Text assets from the built-in resources, and a script bundle opened by hand.
local text = Resources.Load("Lua_LFV2/Embedded.lua")
T.eq(text.text, "return { where = 'embedded' }", "text asset from the resources")
T.eq(Resources.Load("Lua_LFV2/Nothing"), nil, "a missing resource is nil")

local f = assert(io.open(Util.DataPath .. "android/game_core.lab", "rb"))
local encrypted = f:read("*a")
f:close()
local key = "QWE#@!^ptrm58b3d9z^#&kwq"  -- the content tools' default key
-- The loader registered this bundle under its name already; a second copy is refused.
T.eq(AssetBundle.LoadFromMemory(AES.Decrypt(encrypted, key)), nil, "one bundle per name")
T.fails(function() AES.Decrypt(encrypted, "another key 24 chars!!!!") end, "AES.Decrypt")
T.fails(function() AES.Decrypt(string.sub(encrypted, 1, 20), key) end, "AES.Decrypt")

-- Object templates from the resources, copied into the scene.
local panel = Resources.Load("UI/Panel")
T.eq(tostring(panel), "Panel (GameObjectTemplate)", "a template")
local copy = Object.Instantiate(panel, nil)
T.eq(copy.name, "Panel(Clone)", "the copy's name")
T.eq(copy.transform:Find("Title").localPosition.y, 5, "child placement")
T.eq(copy.transform:Find("Body").gameObject.activeSelf, false, "child active flag")
T.fails(function() Object.Instantiate(nil, nil) end, "needs a template")

-- Records of the framework managers.
local info = TimerInfo("Clock", copy)
T.eq(info.className, "Clock", "TimerInfo class name")
T.eq(info.delete, false, "TimerInfo delete")
info.delete = true
T.eq(info.delete, true, "TimerInfo delete written")
T.eq(info.target, copy, "TimerInfo target")
local pool = PoolInfo()
pool.prefab = panel
pool.poolSize = 4
T.eq(pool.prefab, panel, "PoolInfo prefab")
T.eq(Protocal.Message, 104, "Protocal")
