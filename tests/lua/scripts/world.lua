-- The game world as scripts see it: animation events on a shared clip, trigger and
-- visibility callbacks, the extension tools, the broadcast registry, the player-id file,
-- and particles sorted above and below a nested canvas (the host writes the screenshot
-- given with --screenshot when the script ends). arg[1] is a directory to write into.
local T = dofile(arg[0]:gsub("world%.lua$", "testlib.lua"))
local out = assert(arg[1], "usage: world.lua OUT_DIR")

local world = Object.Instantiate(Resources.Load("World"))
local function find(path) return world.transform:Find(path).gameObject end

-- Particles at orders 3 and 8 around the panel's nested canvas at 5.
local below = find("Below"):GetComponent("UGUIParticleSortOrder")
local above = find("Above"):GetComponent("UGUIParticleSortOrder")
local panel = find("UI/Panel"):GetComponent("UGUIParticleSortOrder")
below:SetSortingOrder(3)
above:SetSortingOrder(8)
panel:SetSortingOrder(5)
T.eq(panel.canvas.sortingOrder, 5, "the panel's own canvas")
T.ok(panel.canvas.overrideSorting, "the nested canvas overrides its sorting")
T.eq(find("Above"):GetComponent("ParticleSystemRenderer").sortingOrder, 8, "above")
T.eq(ExtendTools.GetParticleSystemRendererSorting(find("Below")), 3, "below")
T.ok(ExtendTools.HasParticleSystemRenderer(find("Below").transform), "a particle renderer")

-- The effect above comes into view.
local ex = find("Above"):GetComponent("ColliderEx")
local seen = 0
ex:SetOnVisibleAction(function() seen = seen + 1 end)

-- Animation events: a clip shared by the hero's controller.
local clip = AnimationClip.New("hero_run", 1.0, true)
local controller = RuntimeAnimatorController.New("hero")
controller:AddClip(clip)
local hero = find("Hero")
hero:GetComponent("Animator").runtimeAnimatorController = controller
local ev = LuaAniamtionEvent.Get(hero)
local steps, hits = 0, {}
T.ok(ev:AddEvent1("run", 0.5, function() steps = steps + 1 end), "plain event added")
local token = { name = "token" }
T.ok(ev:AddEvent2("run", 0.25, function(arg) hits[#hits + 1] = arg end, token), "argument event")
T.ok(not ev:AddEvent1("swim", 0.5, function() end), "no swimming clip")
T.eq(clip.eventCount, 2, "two clip events")

-- Triggers: the ball enters the zone.
local ball = find("Ball")
local hit = ball:GetComponent("HitLuaControl")
local entered, left
hit:initTriggerEnterHandler(function(other) entered = other.gameObject.name end)
hit:initTriggerTriggerExitHandler(function(other) left = other.gameObject.name end)

Host.Step(1)  -- starts the animator, the visibility test sees the effect
T.eq(seen, 1, "visible once")
ExtendTools.SetPosition(ball, 0, 5, 0)
Host.Step(30, 1 / 30)  -- one second: one lap of the clip
T.eq(entered, "Zone", "the ball entered the zone")
T.ok(steps >= 1 and #hits >= 1, "the clip's events fired")
T.ok(hits[1] == token, "the very argument comes back")
ExtendTools.SetPosition(ball, 5, 0/0, 0/0)
Host.Step(1)
T.eq(left, "Zone", "and left it")

-- Removing and adding again keeps one event in the shared clip.
ev:RemoveEvent("run", 0.5)
ev:AddEvent1("run", 0.5, function() steps = steps + 1 end)
ev:RemoveEvent("run", 0.5)
T.eq(clip.eventCount, 1, "only the argument event is left")
ev:RemoveAllEvent()
T.eq(clip.eventCount, 0, "nothing left in the clip")

-- Broadcasts and files.
local got
DM.getInstance():Add("world", function(v) got = v end)
DM.getInstance():Call("world", token)
T.ok(got == token, "the broadcast value")
MoreManager.SavePlayerSetting("hero-1")
T.eq(MoreManager.ReadPlayerSetting(), "hero-1", "the player id")
local done
MoreManager.CreateAssetFile(MoreManager.PathConfig .. "/asset.bin", "\1\2\3", function(ok) done = ok end)
T.ok(done, "the asset file callback")
T.fails(function()
  MoreManager.CreateAssetFile(out .. "/../outside.bin", "x", function() end)
end, "inside the persistent data directory")
Host.Step(2)
print("world ok")
