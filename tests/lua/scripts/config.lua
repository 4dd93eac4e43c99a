-- The configuration as scripts see it: UG_Config's properties and operations, the
-- UG_GameConfig table, the INI store, the path resolver and the records' JSON forms.
-- Runs with --app (an app directory whose StreamingAssets/ exists) and --persistent.
local T = require "testlib"
local cjson = require "cjson"

local persistent = Application.persistentDataPath
local streaming = Application.streamingAssetsPath
local ini = persistent .. "/GameConfig.ini"
local shipped = streaming .. "/GameConfig.ini"

local function readAll(path)
  local f = assert(io.open(path, "rb"))
  local text = f:read("*a")
  f:close()
  return text
end
local function has(text, fragment) return string.find(text, fragment, 1, true) ~= nil end

-- The directories persist between runs.
os.remove(ini)
os.remove(shipped)
Prefs.DeleteKey(UG_GameConfig.RESVERSION)

-- Before a file is read: the initial values, and setters that refuse to run.
T.eq(UG_Config.AppVersion, 0, "AppVersion")
T.eq(UG_Config.ResVersion, 1, "ResVersion")
T.eq(UG_Config.AppUrl, "Demo.apk", "AppUrl")
T.eq(UG_Config.Width * 10000 + UG_Config.Height, 19201080, "reference resolution")
T.eq(UG_Config.Version, "1.1.1", "Version")
T.eq(UG_Config.BuildAsPkg, false, "BuildAsPkg")
T.eq(UG_Config.MAXABIPCOUNT, 2, "MAXABIPCOUNT")
T.eq(UG_Config.Config, nil, "no store")
T.fails(function() UG_Config.AppVersion = 3 end, "GameConfig.ini is not loaded")
T.eq(UG_Config.AppVersion, 0, "a refused write changes nothing")

-- Bad values and read-only properties give errors, not silent changes.
T.fails(function() UG_Config.AppVersion = "three" end,
  "UG_Config.AppVersion: argument #1: number expected, got string")
T.fails(function() UG_GameConfig.CopySize = {} end, "number expected, got table")
T.fails(function() UG_Tools.GetPlatformPath("persistent", "a") end,
  "UG_Tools.GetPlatformPath: argument #1: number expected")
T.fails(function() UG_Config.Width = 1280 end, "UG_Config.Width: the property is read-only")
T.eq(UG_Config.Width, 1920, "Width after a refused write")

-- Enumerations and paths.
local P = UG_PlatformPathType
T.eq(P.PPT_None + P.PPT_StreamingPath + P.PPT_FileStreamingPath, 3, "path kinds 0..2")
T.eq(P.PPT_PersistentDataPath * 100 + P.PPT_TemporaryCachePath * 10 + P.PPT_DataPath, 345,
  "path kinds 3..5")
T.eq(UG_DownloadType.check + UG_DownloadType.downloadRes + UG_DownloadType.downloadPkgInfo,
  3, "download types 0..2")
T.eq(UG_DownloadType.downloadApp * 10 + UG_DownloadType.downloadGameconfig, 34,
  "download types 3, 4")
T.eq(UG_Tools.GetPlatformPath(P.PPT_PersistentDataPath, "a.txt"), persistent .. "/a.txt",
  "persistent path")
T.eq(UG_Tools.GetPlatformPath(P.PPT_StreamingPath, ""), streaming .. "/", "empty name")
T.eq(UG_Tools.GetPlatformPath(P.PPT_None, "a"), "", "PPT_None")
T.eq(UG_Tools.GetPlatformPath(9, "a"), "", "out of range")
T.eq(UG_GameConfig.PersistentPath, persistent .. "/", "PersistentPath")
T.eq(UG_GameConfig.PersistentBundlePath, persistent .. "/brannic/Android/", "PersistentBundlePath")
T.eq(UG_GameConfig.PersistentUpdateXmlPath, persistent .. "/brannic/UpdateFile.xml",
  "PersistentUpdateXmlPath")
T.eq(UG_GameConfig.PkgTextStreamPath, streaming .. "/pkgInfo.txt", "PkgTextStreamPath")

-- UG_GameConfig fields, odd spellings kept; scripts may write them.
T.eq(UG_GameConfig.Heigth, "Height", "Heigth")
T.eq(UG_GameConfig.Install_Type, "INSTALL_TYPE", "Install_Type")
T.eq(UG_GameConfig.MaxCount, "MaxCout", "MaxCount")
T.eq(UG_GameConfig.MaxSize, 209715200, "MaxSize")
T.eq(UG_GameConfig.JumpVersionMark, -1, "JumpVersionMark")
UG_GameConfig.UpdateKey = "from a script"
UG_GameConfig.currDownLoadCount = 7
T.eq(UG_GameConfig.UpdateKey, "from a script", "a text field written")
T.eq(UG_GameConfig.currDownLoadCount, 7, "a number field written")
T.eq(rawget(UG_GameConfig, "UpdateKey"), nil, "writes reach the table, not the class table")

-- A GameConfig.ini made through the store, then taken as the configuration.
local store = UG_ConfigUtlis()
store:Init(ini, true)
T.eq(readAll(ini), "", "created empty")
store:SetInt("GameData", "AppVersion", 10)
store:SetInt("GameData", "PkgVersion", 2)
store:SetInt("GameData", "ResVersion", 5)
store:SetString("GameData", "LimitSize", "5000")
store:SetInt("GameData", "MaxDownloadCount", 0)
store:SetBool("GameData", "IsShowFps", true)
store:SetString("Https", "WEB_URL", "http://127.0.0.1/web")
store:SetString("ABServerIP", "b", "x/")
store:SetString("ABServerIP", "a", "y/")
T.ok(has(readAll(ini), "[GameData]\nAppVersion=10\nPkgVersion=2\n"), "saved at once")

UG_Config.Config = store  -- reloads every value from the file
T.eq(UG_Config.Config:Path(), ini, "the store taken")
T.eq(UG_Config.Version, "1.9.7", "version text")
T.eq(UG_Config.LimitSize, 5000, "LimitSize from text")
T.eq(UG_Config.MaxDownloadCount, 1, "MaxDownloadCount 0 reads as 1")
T.eq(UG_Config.IsShowFps, true, "IsShowFps")
T.eq(UG_Config.WebUrl, "http://127.0.0.1/web", "WebUrl")
T.eq(UG_Config.AppUrl, nil, "a missing text key is no text")
T.eq(UG_Config.Width, 0, "a missing number key is 0")
T.eq(table.concat(UG_Config.ABServerIPs, ","), "x/,y/", "servers in file order")
local section, keys = UG_Config.GetSection("ABServerIP")
T.eq(section.a .. section.b, "y/x/", "section values")
T.eq(table.concat(keys, ","), "b,a", "section keys in file order")
T.eq(UG_Config.GetSection("Nothing"), nil, "missing section")

-- Setters persist at once; the version setters and NextVersion recompute the text.
UG_Config.AppSize = 123
UG_Config.AppUrl = "http://127.0.0.1/app.apk"
UG_Config.InstallType = 1
UG_Config.ResVersion = 6
T.eq(UG_Config.Version, "1.9.8", "after ResVersion")
T.eq(UG_Config.NextVersion(false), "1.9.9", "next resource version")
T.eq(UG_Config.NextVersion(true), "2.0.8", "next installer version")
local text = readAll(ini)
T.ok(has(text, 'AppSize="123"'), "AppSize written as text")
T.ok(has(text, 'APK_URL="http://127.0.0.1/app.apk"'), "AppUrl written")
T.ok(has(text, "INSTALL_TYPE=1"), "InstallType written")

-- Read back by a second store, and by reloading the configuration.
local again = UG_ConfigUtlis()
again:Init(ini, true)
T.eq(again:GetInt("GameData", "ResVersion"), 6, "ResVersion read back")
T.eq(again:GetString("GameData", "AppSize"), "123", "AppSize read back")
T.fails(function() again:GetFloat("GameData", "ResVersion") end, "ResVersion")
UG_Config.ResetVersion()
UG_Config.GetData(false)
T.eq(UG_Config.InstallType * 1000 + UG_Config.AppSize, 1123, "reloaded from the file")

-- The store's key-only forms use section "Default"; bytes load into a dirty store.
local mem = UG_ConfigUtlis()
mem:Init('Name="abc"\r\nRate=1.5\r\nFlag=TRUE\r\n', persistent .. "/mem.ini")
T.eq(mem:IsDirty(), true, "dirty after loading bytes")
T.eq(mem:GetString("Name") .. mem:GetFloat("Rate") .. tostring(mem:GetBool("Flag")), "abc1.5true",
  "typed reads")
mem:SetInt("Port", 8080)
T.eq(readAll(persistent .. "/mem.ini"), '[Default]\nName="abc"\nRate=1.5\nFlag=True\nPort=8080\n\n',
  "saved in the written form")
T.eq(UG_ConfigUtlis.GetValueType('"a"'), UG_ConfigUtlis.ValueType.String, "String tag")
T.eq(UG_ConfigUtlis.GetValueType("a\"b"), UG_ConfigUtlis.ValueType.Invalid, "Invalid tag")
T.fails(function() mem:Init("k=abc", persistent .. "/bad.ini") end, "line 1")

-- The tooling path writes a new shipped file; the boot path copies it to the persistent
-- directory through the download manager and loads it.
UG_Config.CreatNewFile()
local new = readAll(shipped)
T.ok(has(new, "[GameData]\nAppVersion=0\nPkgVersion=0\nResVersion=0\n"), "new file: GameData")
T.ok(has(new, '[ABServerIP]\nABServerIP0="0"\nABServerIP1="1"\n'), "new file: servers")
UG_Config.Config:SetInt("GameData", "ResVersion", 4)
os.remove(ini)
UG_Config.Init()
local manager = UG_DownLoadManager.Instance
T.ok(Host.StepUntil(function()
  manager:Update()
  return UG_Config.ResVersion == 4
end, 300), "the shipped copy arrives")
T.eq(readAll(ini), readAll(shipped), "copied to the persistent directory")
T.eq(Prefs.GetInt(UG_GameConfig.RESVERSION), 4, "RESVERSION preference")

-- The records and their JSON forms.
local data = UG_LuaData()
T.eq(data.url, nil, "url starts as null")
data.url = "http://127.0.0.1/a.pkg"
data.progress = 42
data.currSize = 2 ^ 40
data.isSuccess = true
data.type = UG_DownloadType.downloadRes
data.errorCode = 404
local json = data:ToJson()
T.ok(has(json, '{"url":"http://127.0.0.1/a.pkg","progress":42,"currCount":0,'), "member order")
local decoded = cjson.decode(json)
T.eq(decoded.currSize, 2 ^ 40, "64-bit member")
T.eq(decoded.type, 1, "enumeration as its number")
local back = UG_LuaData.FromJson(json)
T.eq(back:ToJson(), json, "UG_LuaData round trip")
T.eq(back.isSuccess, true, "isSuccess read back")
T.fails(function() UG_LuaData.FromJson("[1]") end, "not an object")
T.fails(function() UG_LuaData.FromJson('{"progress":"x"}') end, '"progress"')

local https = UG_HttpsData.FromJson(
  '{"data":"http://127.0.0.1/GameConfig.ini","success":true,"code":200,"error":null}')
T.eq(https.data, "http://127.0.0.1/GameConfig.ini", "data")
T.eq(https.code, 200, "code")
T.eq(https.error, nil, "null member")
T.eq(UG_HttpsData.FromJson(https:ToJson()):ToJson(), https:ToJson(), "UG_HttpsData round trip")
T.fails(function() UG_HttpsData.FromJson('{"data":5}') end, '"data"')

local request = UG_RequestHttpData()
request.WEB_URL = "http://127.0.0.1/web"
request.ABServerIP = { "http://a/", "http://b/" }
local request2 = UG_RequestHttpData.FromJson(request:ToJson())
T.eq(request2.WEB_URL, "http://127.0.0.1/web", "WEB_URL read back")
T.eq(table.concat(request2.ABServerIP, ","), "http://a/,http://b/", "ABServerIP read back")
T.eq(request2.defaultChannelNo, nil, "defaultChannelNo stays null")
T.fails(function() UG_RequestHttpData.FromJson('{"ABServerIP":[1]}') end, '"ABServerIP"')
