-- Development mode: modules come from the search paths (the script's own directory).
local T = require "testlib"
local helper = require "fixtures.helper"
T.eq(helper.greet("dev"), "hello dev", "module from a search path")
T.fails(function() require "fixtures.missing" end, "no script 'fixtures.missing'")
T.fails(function() require "fixtures.broken" end, "broken.lua")
