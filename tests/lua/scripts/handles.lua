-- Scene objects from scripts: one object is one value, destroyed handles read as null.
local T = require "testlib"

local root = GameObject.New("root")
local child = GameObject.New("child")
child.transform.parent = root.transform
child.transform.localPosition = { x = 1, y = 2, z = 3 }
T.eq(root.transform:Find("child"), child.transform, "one object, one value")
T.eq(child.transform.position.y, 2, "world position")
T.eq(root.transform.childCount, 1, "childCount")
T.eq(Util.Child(root, "child"), child, "Util.Child")
T.eq(GameObject.Find("child"), child, "GameObject.Find")
local byKey = { [child] = "found" }
T.eq(byKey[GameObject.Find("child")], "found", "objects as table keys")

child:SetActive(false)
T.eq(child.activeSelf, false, "SetActive")
T.eq(GameObject.Find("child"), nil, "inactive objects are not found")
child:SetActive(true)

-- Destruction takes effect at the end of the frame.
Object.Destroy(root)
T.eq(IsNull(root), false, "still alive within the frame")
Host.Step(1)
T.ok(IsNull(root), "destroyed root")
T.ok(IsNull(child), "children go with it")
T.eq(tostring(child), "destroyed GameObject", "prints as destroyed")
T.fails(function() return child.transform end, "GameObject.transform: self: the GameObject has been destroyed")
T.fails(function() child:SetActive(true) end, "has been destroyed")
T.ok(IsNull(nil), "nil is null")
T.ok(not IsNull(42), "a number is not null")

-- Wrong calls are errors, not crashes.
local go = GameObject.New("fresh")
T.fails(function() go.SetActive(true) end, "(call methods with ':')")
T.fails(function() go:SetActive("yes") end, "argument #1: boolean expected, got string")
T.fails(function() go.transform:GetChild(5) end, "out of range")
T.fails(function() go.nothing = 1 end, "no writable member 'nothing'")

-- Frames: beats and routines.
local frames = 0
local function count() frames = frames + 1 end
UpdateBeat:Add(count)
local done = false
coroutine.start(function()
  coroutine.step(2)
  done = true
end)
Host.Step(3)
T.eq(frames, 3, "UpdateBeat every frame")
T.ok(done, "coroutine.step resumes after frames")
UpdateBeat:Remove(count)
Host.Step(1)
T.eq(frames, 3, "removed from the beat")
T.ok(Host.StepUntil(function() return Time.frameCount >= 10 end, 20), "StepUntil")

-- Static properties without a setter refuse writes instead of hiding the value.
T.fails(function() Time.frameCount = 3 end, "Time.frameCount is read-only")
T.ok(Time.frameCount > 3, "the real value is still read")
Util.myScriptField = 5  -- scripts may still add their own fields to class tables
T.eq(Util.myScriptField, 5, "script fields on class tables")

-- Userdata of the native modules and proxies are not objects: passed as one, they give
-- the usual argument errors.
local lpeg = require "lpeg"
local socket = require "socket.core"
local tcp = socket.tcp()
for name, foreign in pairs({ pattern = lpeg.P("x"), tcp = tcp, proxy = newproxy(true) }) do
  T.fails(function() GameObject.SetActive(foreign, true) end,
    "GameObject.SetActive: GameObject expected as self, got userdata")
  T.fails(function() go.transform:IsChildOf(foreign) end,
    "Transform.IsChildOf: argument #1: Transform expected, got userdata")
  T.fails(function() Util.ClearChild(foreign) end,
    "Util.ClearChild: argument #1: GameObject expected, got userdata")
  T.fails(function() go.transform.parent = foreign end,
    "Transform.parent: argument #1: Transform expected, got userdata")
  T.eq(IsNull(foreign), false, name .. " is not null")
end
tcp:close()
