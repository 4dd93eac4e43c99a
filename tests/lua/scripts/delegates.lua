-- Named notifications registered and removed from Lua.
local T = require "testlib"
local E = UG_ToLuaDelegateEvents

local seen = {}
local function first(msg) seen[#seen + 1] = "first:" .. msg end
local function second(msg) seen[#seen + 1] = "second:" .. msg end

E.AddEvent("DownApp", first)
E.AddEvent("DownApp", second)
E.Invoke("DownApp", "{}")
T.eq(table.concat(seen, ","), "first:{},second:{}", "both callbacks in order")

-- Removing with the same function removes it, even through a new callable.
seen = {}
E.RemoveEvent("DownApp", first)
E.Invoke("DownApp", "x")
T.eq(table.concat(seen, ","), "second:x", "the removed callback is gone")

-- A callback added twice runs twice; removing it once leaves one.
seen = {}
E.AddEvent("Check", second)
E.AddEvent("Check", second)
E.RemoveEvent("Check", second)
E.Invoke("Check", "y")
T.eq(#seen, 1, "one registration left")

-- Invoke(msg) reaches every name; unknown names do nothing.
seen = {}
E.Invoke("nobody", "z")
E.Invoke("all")
T.eq(#seen, 2, "every name once")

-- An error in a callback reaches the invoker and stops the rest.
E.AddEvent("Bad", function() error("callback failed") end)
E.AddEvent("Bad", second)
seen = {}
T.fails(function() E.Invoke("Bad", "m") end, "callback failed")
T.eq(#seen, 0, "later callbacks are not called")

E.delegateEventKey = "scripts own this"
T.eq(E.delegateEventKey, "scripts own this", "delegateEventKey")
T.eq(UG_ToLuaDefine.DownApp, 12, "UG_ToLuaDefine names")
T.eq(UG_ToLuaDefine.ContinueDownload, 22, "last name")

E.ClearEventsMap()
seen = {}
E.Invoke("DownApp", "after clear")
T.eq(#seen, 0, "cleared")
