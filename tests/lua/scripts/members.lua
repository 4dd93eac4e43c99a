-- The members of the engine and script classes as scripts see them: every property,
-- method and static reads and writes what its C++ member does, with the same defaults
-- for arguments scripts may leave out.
local T = require "testlib"

local function near(actual, expected, what)
  if math.abs(actual - expected) > 1e-4 then
    error(string.format("%s: expected %s, got %s", what, tostring(expected), tostring(actual)), 2)
  end
end

-- Objects and game objects.
local root = GameObject.New("root")
local a = GameObject.New("a")
local b = GameObject.New()
T.eq(b.name, "New Game Object", "default name")
a.name = "first"
T.eq(a.name, "first", "name")
T.eq(a.transform.name, "first", "a component's name is its object's")
T.ok(a:GetInstanceID() ~= b:GetInstanceID(), "instance ids differ")
T.eq(a:ToString(), tostring(a), "ToString")
a.layer = 5
T.eq(a.layer, 5, "layer")
a.tag = "Player"
T.eq(a.tag, "Player", "tag")
T.eq(a.transform.tag, "Player", "a component's tag is its object's")
T.ok(a:CompareTag("Player") and not a:CompareTag("Enemy"), "CompareTag")
T.eq(a.transform.gameObject, a, "gameObject")
T.eq(a.transform.transform, a.transform, "a component's transform")
T.eq(a:GetComponent("Transform"), a.transform, "GetComponent")
T.eq(a.transform:GetComponent("Component"), a.transform, "GetComponent by base class")
T.eq(a:GetComponent("Behaviour"), nil, "GetComponent of a missing class")
T.fails(function() a:GetComponent("NoSuchClass") end, "no class named 'NoSuchClass'")
T.eq(a:SendMessage("NobodyListens"), false, "SendMessage without a receiver")
T.eq(a:SendMessage("NobodyListens", "text"), false, "SendMessage with a text")
T.eq(a.activeSelf, true, "activeSelf")
T.eq(a.activeInHierarchy, true, "activeInHierarchy")
T.eq(GameObject.FindWithTag("Player"), a, "FindWithTag")

-- The hierarchy.
local ta, tb, tr = a.transform, b.transform, root.transform
ta.parent = tr
tb:SetParent(tr)
T.eq(ta.parent, tr, "parent")
T.eq(tr.childCount, 2, "childCount")
T.eq(tr:GetChild(1), tb, "GetChild")
T.eq(ta.root, tr, "root")
T.ok(ta:IsChildOf(tr) and not tr:IsChildOf(ta), "IsChildOf")
T.eq(tr:Find("first"), ta, "Find")
T.eq(root:GetComponentInChildren("Transform"), tr, "GetComponentInChildren finds its own first")
T.eq(tb:GetSiblingIndex(), 1, "GetSiblingIndex")
tb:SetAsFirstSibling()
T.eq(tb:GetSiblingIndex(), 0, "SetAsFirstSibling")
tb:SetAsLastSibling()
T.eq(tb:GetSiblingIndex(), 1, "SetAsLastSibling")
tb:SetSiblingIndex(0)
T.eq(tr:GetChild(0), tb, "SetSiblingIndex")

-- Positions, rotations and scales.
tr.position = { x = 1, y = 0, z = 0 }
ta.localPosition = { x = 0, y = 2, z = 0 }
T.eq(ta.position.x, 1, "position follows the parent")
T.eq(ta.localPosition.y, 2, "localPosition")
ta:Translate({ x = 1, y = 0, z = 0 })
T.eq(ta.position.x, 2, "Translate")
near(tr:TransformPoint({ x = 1, y = 0, z = 0 }).x, 2, "TransformPoint")
near(tr:InverseTransformPoint({ x = 1, y = 0, z = 0 }).x, 0, "InverseTransformPoint")
tr.localScale = { x = 2, y = 2, z = 2 }
T.eq(tr.localScale.z, 2, "localScale")
near(ta.lossyScale.x, 2, "lossyScale")
tr.localScale = { x = 1, y = 1, z = 1 }
ta.localEulerAngles = { x = 0, y = 90, z = 0 }
near(ta.localEulerAngles.y, 90, "localEulerAngles")
near(ta:TransformDirection({ x = 0, y = 0, z = 1 }).x, 1, "TransformDirection")
ta.eulerAngles = { x = 0, y = 0, z = 0 }
near(ta.rotation.w, 1, "eulerAngles and rotation")
ta:Rotate({ x = 0, y = 0, z = 30 })
near(ta.eulerAngles.z, 30, "Rotate")
ta.rotation = { x = 0, y = 0, z = 0, w = 1 }
near(ta.localRotation.w, 1, "rotation and localRotation")
ta.localRotation = { x = 0, y = 0, z = 0, w = 1 }

-- SetParent keeps the world position unless told otherwise; so does the parent property.
local before = ta.position.x
ta:SetParent(nil)
T.eq(ta.position.x, before, "SetParent keeps the world position by default")
ta:SetParent(tr, false)
T.eq(ta.localPosition.x, before, "SetParent(parent, false) keeps the local position")
ta.parent = nil
T.eq(ta.position.x, before + 1, "the parent property keeps the world position")
ta.parent = tr
tr:DetachChildren()
T.eq(tr.childCount, 0, "DetachChildren")

-- Destruction.
Object.DontDestroyOnLoad(root)
Object.DestroyImmediate(b)
T.ok(IsNull(b), "DestroyImmediate")
Object.Destroy(a, 0)
Object.Destroy(root)
Host.Step(1)
T.ok(IsNull(a) and IsNull(root), "Destroy")

-- Time, application, screen.
Time.timeScale = 0.5
T.eq(Time.timeScale, 0.5, "timeScale")
Time.timeScale = 1
Time.fixedDeltaTime = 0.025
near(Time.fixedDeltaTime, 0.025, "fixedDeltaTime")
Time.fixedDeltaTime = 0.02
local frames = Time.frameCount
Host.Step(2, 0.25)
T.eq(Time.frameCount, frames + 2, "frameCount")
near(Time.deltaTime, 0.25, "deltaTime")
near(Time.unscaledDeltaTime, 0.25, "unscaledDeltaTime")
T.ok(Time.time >= 0.5 and Time.unscaledTime >= 0.5, "time and unscaledTime")
T.ok(Time.realtimeSinceStartup >= 0, "realtimeSinceStartup")
Application.targetFrameRate = 24
T.eq(Application.targetFrameRate, 24, "targetFrameRate")
for _, name in ipairs({ "persistentDataPath", "streamingAssetsPath", "dataPath",
                        "temporaryCachePath", "productName", "version" }) do
  T.eq(type(Application[name]), "string", "Application." .. name)
end
T.eq(type(Application.platform), "number", "platform")
T.eq(type(Application.internetReachability), "number", "internetReachability")
T.eq(type(Application.isEditor), "boolean", "isEditor")
T.eq(type(Application.isMobilePlatform), "boolean", "isMobilePlatform")
T.ok(Screen.width > 0 and Screen.height > 0 and Screen.dpi > 0, "screen size")
Screen.sleepTimeout = -1
T.eq(Screen.sleepTimeout, -1, "sleepTimeout")

-- Prefs: reads take an optional default.
Prefs.DeleteAll()
Prefs.SetInt("i", 3)
Prefs.SetFloat("f", 1.5)
Prefs.SetString("s", "text")
T.eq(Prefs.GetInt("i"), 3, "GetInt")
T.eq(Prefs.GetInt("none"), 0, "GetInt without a default")
T.eq(Prefs.GetInt("none", 7), 7, "GetInt with a default")
T.eq(Prefs.GetFloat("f"), 1.5, "GetFloat")
T.eq(Prefs.GetFloat("none", 2.5), 2.5, "GetFloat with a default")
T.eq(Prefs.GetString("s"), "text", "GetString")
T.eq(Prefs.GetString("none"), "", "GetString without a default")
T.ok(Prefs.HasKey("i"), "HasKey")
Prefs.DeleteKey("i")
T.ok(not Prefs.HasKey("i"), "DeleteKey")
Prefs.Save()

-- Assets.
T.eq(Resources.Load("no/such/asset"), nil, "Resources.Load of a missing asset")
T.eq(type(Resources.UnloadUnusedAssets()), "number", "UnloadUnusedAssets")

-- Util.
local parent = GameObject.New("parent")
local child = GameObject.New("child")
local sibling = GameObject.New("sibling")
child.transform.parent = parent.transform
sibling.transform.parent = parent.transform
T.eq(Util.Child(parent, "child"), child, "Util.Child of a game object")
T.eq(Util.Child(parent.transform, "child"), child, "Util.Child of a transform")
T.eq(Util.Peer(child, "sibling"), sibling, "Util.Peer of a game object")
T.eq(Util.Peer(child.transform, "sibling"), sibling, "Util.Peer of a transform")
Util.ClearChild(parent)
Host.Step(1)
T.ok(IsNull(child) and IsNull(sibling), "Util.ClearChild")
T.eq(Util.Int("12"), 12, "Util.Int")
T.eq(Util.Long(3), 3, "Util.Long")
near(Util.Float("1.234"), 1.23, "Util.Float")
T.eq(Util.Uid("role_42"), "42", "Util.Uid")
T.eq(Util.md5(""), "d41d8cd98f00b204e9800998ecf8427e", "Util.md5")
T.eq(type(Util.GetTime()), "number", "Util.GetTime")
T.eq(Util.CheckRuntimeFile(), false, "Util.CheckRuntimeFile")
T.eq(Util.CheckEnvironment(), true, "Util.CheckEnvironment")
T.eq(type(Util.DataPath), "string", "Util.DataPath")
T.eq(type(Util.NetAvailable), "boolean", "Util.NetAvailable")
T.eq(type(Util.IsWifi), "boolean", "Util.IsWifi")
Util.luaPaths = { "a", "b" }
T.eq(#Util.luaPaths, 2, "Util.luaPaths")
T.eq(Util.luaPaths[2], "b", "Util.luaPaths keeps its order")

-- Script records and the component pool.
local timer = TimerInfo("Timer", parent)
T.eq(timer.className, "Timer", "TimerInfo.className")
T.eq(timer.target, parent, "TimerInfo.target")
timer.delete = true
T.eq(timer.delete, true, "TimerInfo.delete")
timer.tick = 3
T.eq(timer.tick, 3, "TimerInfo.tick")
T.eq(type(UG_ComponentPool.Count), "number", "UG_ComponentPool.Count")
local strict = UG_ComponentPool.EnableStrictCheck
UG_ComponentPool.EnableStrictCheck = not strict
T.eq(UG_ComponentPool.EnableStrictCheck, not strict, "EnableStrictCheck")
UG_ComponentPool.EnableStrictCheck = strict
T.eq(type(UG_ComponentPool.GetAllReferencePoolInfos()), "table", "GetAllReferencePoolInfos")
