-- The scripts' timers (TimerTool), ticked by the host's frames.
local T = require "testlib"
local TICK = 0.020000001 -- jiffies_sec: a frame of exactly one 20 ms tick

local log = {}
local function note(name, answer)
  return function()
    log[#log + 1] = name
    return answer
  end
end
local function take()
  local seen = table.concat(log, ",")
  log = {}
  return seen
end

-- The handler gets the param itself: a table is not copied.
local owner = { hits = 0 }
local got
local first = TimerTool.add(0, function(self)
  got = self
  self.hits = self.hits + 1
end, owner)
T.eq(first, 1, "the first serial")
Host.Step(1, TICK)
T.ok(rawequal(got, owner), "the handler gets the very param table")
T.eq(owner.hits, 1, "the handler changed the param")
Host.Step(5, TICK)
T.eq(owner.hits, 1, "a one-shot timer fires once")
TimerTool.add(0, function(p) got = p end, "text")
Host.Step(1, TICK)
T.eq(got, "text", "any value as param")
TimerTool.add(0, function(p) got = p end)
Host.Step(1, TICK)
T.eq(got, nil, "no param")

-- Below one slot, exactly one slot, and 50 ms: the first, second and third tick.
T.eq(TimerTool.add(50, note("50")), first + 3, "serials increase")
TimerTool.add(20, note("20"))
TimerTool.add(19, note("19"))
Host.Step(1, TICK)
T.eq(take(), "19", "first tick")
Host.Step(1, TICK)
T.eq(take(), "20", "second tick")
Host.Step(1, TICK)
T.eq(take(), "50", "third tick")

-- Due in one frame: by tick, then in the order added.
TimerTool.add(40, note("c"))
TimerTool.add(0, note("a"))
TimerTool.add(20, note("b"))
TimerTool.add(0, note("a2"))
Host.Step(1, 0.1)
T.eq(take(), "a,a2,b,c", "one frame of several ticks")

-- A repeating timer goes on while its handler answers a true value (100 ms: 6 ticks).
local calls = 0
TimerTool.add(0, 100, function()
  calls = calls + 1
  if calls < 3 then return 1 end
end)
Host.Step(13, TICK)
T.eq(calls, 3, "fired on ticks 1, 7 and 13")
Host.Step(20, TICK)
T.eq(calls, 3, "stopped when the handler answered nil")

-- del before it fires; del from a handler of a timer due in the same tick.
local doomed = TimerTool.add(40, note("doomed"))
TimerTool.del(doomed)
local victim
TimerTool.add(0, function()
  TimerTool.del(victim)
  log[#log + 1] = "killer"
end)
victim = TimerTool.add(0, note("victim"))
Host.Step(5, TICK)
T.eq(take(), "killer", "cancelled timers do not fire")
TimerTool.del(doomed) -- finished and unknown serials do nothing
TimerTool.del(99999)

-- A repeating timer that cancels itself stops, whatever it answers.
local selfSn
local selfCalls = 0
selfSn = TimerTool.add(0, 20, function()
  selfCalls = selfCalls + 1
  TimerTool.del(selfSn)
  return true
end)
Host.Step(10, TICK)
T.eq(selfCalls, 1, "cancelled by its own handler")

-- A timer added by a handler falls due in a later tick, not in the frame that added it.
TimerTool.add(0, function()
  TimerTool.add(0, note("inner"))
  log[#log + 1] = "outer"
end)
Host.Step(1, 0.1)
T.eq(take(), "outer", "the added timer waits")
Host.Step(1, TICK)
T.eq(take(), "inner", "and fires on the next tick")

-- Six seconds: on wheel 1, then wheel 0 at the end of its turn; due on tick 301.
local done = false
TimerTool.add(6000, function() done = true end)
T.ok(not Host.StepUntil(function() return done end, 300, TICK), "not before tick 301")
T.ok(Host.StepUntil(function() return done end, 1, TICK), "on tick 301")

-- A failing handler: the error is reported, the frame goes on, and the timers due with it
-- fire on the next frame.
TimerTool.add(0, function() error("handler failed on purpose") end)
TimerTool.add(0, note("after-failure"))
Host.Step(1, TICK)
T.eq(take(), "", "the rest waits for the next frame")
Host.Step(1, 0)
T.eq(take(), "after-failure", "fired by the next frame")

-- Arguments are checked.
T.fails(function() TimerTool.add("soon", note("x")) end,
  "TimerTool.add: argument #1: delay in ms expected, got string")
T.fails(function() TimerTool.add(nil, note("x")) end, "delay in ms expected, got nil")
T.fails(function() TimerTool.add(0 / 0, note("x")) end, "delay of NaN ms is out of the 32-bit range")
T.fails(function() TimerTool.add(2 ^ 31, note("x")) end, "delay of 2147483648 ms is out")
T.fails(function() TimerTool.add(100) end, "argument #2: handler function (or a cycle")
T.fails(function() TimerTool.add(100, "f") end, "expected, got string")
T.fails(function() TimerTool.add(100, 50) end, "argument #3: handler function expected, got no value")
T.fails(function() TimerTool.add(100, 50, {}) end, "handler function expected, got table")
T.fails(function() TimerTool.add(100, -2 ^ 40, note("x")) end, "argument #2: cycle of")
T.fails(function() TimerTool.del("1") end,
  "TimerTool.del: argument #1: serial number expected, got string")
T.fails(function() TimerTool.del() end, "serial number expected, got no value")
local kept = TimerTool.add(0, note("kept"))
TimerTool.del(kept + 0.5) -- names no timer
TimerTool.del(2 ^ 40)
Host.Step(1, TICK)
T.eq(take(), "kept", "numbers that are no serial cancel nothing")
Host.Step(10, TICK)
T.eq(take(), "", "no refused timer was filed")
