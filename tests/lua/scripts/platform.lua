-- The platform bridge as scripts see it, on a desktop playing Android with the answers of
-- fixtures/native-android.json: the bridge object, activity and helper calls, native
-- answers to Lua functions, the application notices, the build profile and the
-- crash-report tools.
local T = require "testlib"

-- One bridge object, made on first use, on an object of its own name.
local android = AndroidPlatform.Instance
T.ok(android ~= nil, "an instance")
T.ok(rawequal(AndroidPlatform.Instance, android), "the same instance again")
T.eq(android.gameObject.name, "AndroidPlatform", "its object")
T.eq(AndroidPlatform.JAVA_CLASS_Name, "com.vexel3d.player.VexelPlayerActivity", "player class")

-- Activity calls reach the native side at once, with their arguments.
android:CallJavaActivityFunc("reportProduct_Kerno", { "report2", '{"nodeType":20}' })
android:CallJavaActivityStaticFunc("numbers", { 7, 2.5, false })
local report = Host.NativeCalls("reportProduct_Kerno")
T.eq(#report, 1, "one report")
T.eq(report[1].target, "Activity", "an activity method")
T.eq(report[1].args[1], "report2", "first argument")
T.eq(report[1].args[2], '{"nodeType":20}', "second argument")
local numbers = Host.NativeCalls("numbers")[1]
T.eq(numbers.target, "ActivityStatic", "a static method")
T.eq(math.type and math.type(numbers.args[1]) or type(numbers.args[1]), "number", "a number")
T.eq(numbers.args[1], 7, "a whole number")
T.eq(numbers.args[2], 2.5, "a fraction")
T.eq(numbers.args[3], false, "a boolean")
android:CallJavaActivityFunc("noArguments")
T.eq(#Host.NativeCalls("noArguments")[1].args, 0, "nil is no arguments")

-- Lists of anything but texts, numbers and booleans are refused, and nothing is called.
T.fails(function() android:CallJavaActivityFunc("bad", { "ok", {} }) end,
  "argument 2 of the list is neither a text, a number nor a boolean")
T.fails(function() android:CallJavaFunc("com.game.Share", "bad", { print }) end, "argument 1")
T.fails(function() android:CallJavaActivityFunc("bad", "not a list") end, "table")
T.eq(#Host.NativeCalls("bad"), 0, "refused calls reach nobody")

-- Helper calls are posted to the UI thread: they run at the next frame.
android:CallJavaFunc("com.game.Share", "share", { "hi" })
android:CallJavaStaticFunc("com.game.Share", "count", {})
android:CallJavaFuncTest("com.game.Share", "test", {})
T.eq(#Host.NativeCalls("share"), 0, "not yet")
Host.Step(1)
local share = Host.NativeCalls("share")
T.eq(#share, 1, "posted call ran")
T.eq(share[1].target, "Helper", "an instance method of the helper")
T.eq(share[1].className, "com.game.Share", "the helper class")
T.eq(Host.NativeCalls("count")[1].target, "HelperStatic", "a static method of the helper")
T.eq(#Host.NativeCalls("test"), 0, "CallJavaFuncTest does nothing")

-- The native file answers the permission request through CallKernoFunc, two frames on.
Perm = {}
function Perm.Granted(data) granted = data end
android:CallJavaActivityFunc("checkPermissions", { "LimitCB", "0" })
Host.Step(2)
T.eq(granted, nil, "not before the answer's frame")
Host.Step(1)
T.eq(granted, '{"LuaName":"Perm","MethodName":"Granted","EventName":"LimitCB"}', "the answer")

-- Scripts may call the entry points themselves; bad answers raise.
android:CallKernoFunc('{"LuaName":"Perm","MethodName":"Granted","n":1}')
T.eq(granted, '{"LuaName":"Perm","MethodName":"Granted","n":1}', "the whole JSON text")
T.fails(function() android:CallKernoFunc('{"LuaName":"Perm"}') end, 'has no member "MethodName"')
T.fails(function() android:CallPureKernoFunc("{not json") end, "is not JSON")

-- The application notices reach one script callback.
local game = Object.Instantiate(Resources.Load("Game"))
local stb = game:GetComponent("SwitchToBackground")
T.ok(stb ~= nil, "the template's component")
local seen = {}
local function other() seen[#seen + 1] = "other" end
local function onNotice(name, flag) seen[#seen + 1] = name .. "=" .. tostring(flag) end
stb:AddSTBLuaDelegate(other)
stb:AddSTBLuaDelegate(onNotice)  -- replaces `other`
Host.GoToBackground()
Host.ComeToForeground()
T.eq(table.concat(seen, ","),
  "OnApplicationFocus=false,OnApplicationPause=true,OnApplicationPause=false,OnApplicationFocus=true",
  "background and foreground")
stb:RemoveSTBLuaDelegate(other)  -- not the stored one
Host.Pause()
T.eq(#seen, 5, "still stored")
stb:RemoveSTBLuaDelegate(onNotice)
Host.Resume()
T.eq(#seen, 5, "removed")
T.fails(function() stb:AddSTBLuaDelegate("not a function") end, "function expected")

-- The build profile.
T.eq(AppOneKeySupport.productName, "Reefstorm", "product")
T.eq(AppOneKeySupport.CurServerType, "Waiwang", "server environment")
T.eq(AppOneKeySupport.AppPackType, 1, "pack type")
AppOneKeySupport.CurServerType = "Neiwang"
T.eq(AppOneKeySupport.CurServerType, "Neiwang", "scripts write the profile")

-- The crash-report tools pass everything to the agent.
BuglyTools.InitWithAppId("lua-app")
BuglyTools.SetUserId("p-9")
BuglyTools.ConfigDefault("channel", nil, "user")
local _, err = pcall(error, "script failed", 0)
BuglyTools.ReportException(err, "caught")
BuglyTools.ReportException({ message = "table error" }, "caught again")
BuglyTools.ReportException("LuaError", "nil index", "main.lua:1")
BuglyTools.DebugLog("net", "{0}+{1}", { "a", 2 })
T.fails(function() BuglyTools.DebugLog("net", "f", { function() end }) end, "neither a text")
T.fails(function() BuglyTools.SetScene("three") end, "number expected")
local crash = Host.CrashCalls()
local lines = {}
for _, call in ipairs(crash) do
  local args = {}
  for i = 1, table.maxn(call.args) do args[i] = tostring(call.args[i]) end
  lines[#lines + 1] = call.operation .. "(" .. table.concat(args, ",") .. ")"
end
T.eq(table.concat(lines, " "),
  "InitWithAppId(lua-app) SetUserId(p-9) ConfigDefault(channel,nil,user,0) " ..
  "ReportException(script failed,caught) ReportException(table error,caught again) " ..
  "ReportException(LuaError,nil index,main.lua:1) DebugLog(net,{0}+{1},a,2)",
  "the agent's calls")

-- "exitGame" makes the engine quit, which the notices callback hears.
stb:AddSTBLuaDelegate(onNotice)
android:CallJavaActivityFunc("exitGame")
Host.Step(1)
T.eq(seen[#seen], "OnApplicationQuit=true", "quit")
print("platform ok")
