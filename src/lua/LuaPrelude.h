// The binding's start-up script, run by LuaState::Start.
#pragma once

namespace lua {

// Called with the error-reporting function report(err, traceback); returns a table with the
// per-frame entry points update(dt, unscaledDt), lateUpdate() and fixedUpdate(fixedDt).
inline constexpr const char* PRELUDE = R"LUA(
local report = ...
local xpcall, traceback, type, select = xpcall, debug.traceback, type, select
local cocreate, coresume, costatus, corunning, coyield =
  coroutine.create, coroutine.resume, coroutine.status, coroutine.running, coroutine.yield

-- The error handler of beats: keeps the error object and the traceback apart, so that
-- an error already reported on its way up is not reported again.
local function Failed(err)
  return { err, traceback("", 2) }
end

-- A beat is a list of (function, self) pairs called every frame. The list is replaced on
-- every change, so handlers added or removed during a dispatch count from the next one.
local function NewBeat(name)
  local beat = { name = name, list = {} }
  function beat:Add(fn, obj)
    if type(fn) ~= "function" then error(name .. ":Add: function expected", 2) end
    local list = {}
    for i = 1, #self.list do list[i] = self.list[i] end
    list[#list + 1] = { fn, obj }
    self.list = list
  end
  function beat:Remove(fn, obj)
    local old = self.list
    for i = #old, 1, -1 do
      if old[i][1] == fn and old[i][2] == obj then
        local list = {}
        for j = 1, #old do if j ~= i then list[#list + 1] = old[j] end end
        self.list = list
        return true
      end
    end
    return false
  end
  function beat:Count() return #self.list end
  function beat:Dispatch(...)
    local list = self.list
    for i = 1, #list do
      local e = list[i]
      local ok, err
      if e[2] ~= nil then
        ok, err = xpcall(e[1], Failed, e[2], ...)
      else
        ok, err = xpcall(e[1], Failed, ...)
      end
      if not ok then report(err[1], err[2]) end
    end
  end
  return beat
end

UpdateBeat = NewBeat("UpdateBeat")
LateUpdateBeat = NewBeat("LateUpdateBeat")
FixedUpdateBeat = NewBeat("FixedUpdateBeat")

-- Frame-resumed routines: a routine waits a number of seconds (scaled frame time) or
-- frames, and is resumed by the update entry point.
local waiting = {}   -- co -> { seconds = n } | { frames = n }
local order = {}     -- coroutines in the order they started waiting

local function Resume(co, ...)
  local ok, err = coresume(co, ...)
  if not ok then
    waiting[co] = nil
    report(err, traceback(co, ""))
  end
  return ok
end

function coroutine.start(fn, ...)
  local co = cocreate(fn)
  Resume(co, ...)
  return co
end

local function Wait(co, entry)
  if co == nil then error("coroutine.wait and coroutine.step need a routine (coroutine.start)", 3) end
  if waiting[co] == nil then order[#order + 1] = co end
  waiting[co] = entry
  return coyield()
end

function coroutine.wait(seconds, co)
  co = co or corunning()
  return Wait(co, { seconds = seconds })
end

function coroutine.step(frames, co)
  co = co or corunning()
  return Wait(co, { frames = frames or 1 })
end

function coroutine.stop(co)
  waiting[co] = nil
end

local entry = {}

function entry.update(dt, unscaled)
  if #order > 0 then
    local current = order
    order = {}
    for i = 1, #current do
      local co = current[i]
      local w = waiting[co]
      if w ~= nil then
        local ready
        if w.seconds ~= nil then
          w.seconds = w.seconds - dt
          ready = w.seconds <= 0
        else
          w.frames = w.frames - 1
          ready = w.frames <= 0
        end
        if ready then
          waiting[co] = nil
          if costatus(co) == "suspended" then Resume(co) end
        else
          order[#order + 1] = co
        end
      end
    end
  end
  UpdateBeat:Dispatch(dt, unscaled)
end

function entry.lateUpdate()
  LateUpdateBeat:Dispatch()
end

function entry.fixedUpdate(fixedDt)
  FixedUpdateBeat:Dispatch(fixedDt)
end

return entry
)LUA";

}  // namespace lua
