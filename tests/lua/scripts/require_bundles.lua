-- Bundle mode, as on a device: scripts come from the embedded scripts and from the
-- encrypted script bundles listed in files.txt, never from plain files. Runs against the
-- app made by lua_host_fixture (`brannic lua --bundle-mode --app ... --persistent ...`).
local T = require "testlib"  -- the fixture embeds the assertions too

T.eq(require("Embedded").where, "embedded", "embedded script")
T.eq(require("Game.Core.Bundled").where, "bundle", "script from an encrypted bundle")
T.eq(require("Shared").where, "embedded", "the embedded copy wins over the bundle's")
T.fails(function() require "fixtures.helper" end, "no script 'fixtures.helper'")
