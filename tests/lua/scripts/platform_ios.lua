-- The platform bridge on a desktop playing iOS with fixtures/native-ios.json, which sends
-- one CallKernoFunc message on its own a frame after the start.
local T = require "testlib"

Login = {}
function Login.Done(data) token = data end
local ios = IosPlatform.Instance
T.ok(rawequal(IosPlatform.Instance, ios), "one instance")
T.eq(ios.gameObject.name, "IosPlatform", "its object")
Host.Step(1)
T.eq(token, nil, "not yet")
Host.Step(1)
T.eq(token, '{"LuaName":"Login","MethodName":"Done","token":"t-1"}', "the native message")

-- CallOCFunc only logs.
ios:CallOCFunc("share", "Login", "Done", "k", "{}")
T.eq(#Host.NativeCalls(), 0, "no native call")

-- Without Java there is no activity: activity calls are skipped, helper calls refused.
local android = AndroidPlatform.Instance
android:CallJavaActivityFunc("checkPermissions", { "LimitCB", "0" })
android:CallJavaFunc("com.game.Share", "share", {})
Host.Step(1)
T.eq(#Host.NativeCalls(), 0, "nothing reaches the native side")
print("platform_ios ok")
