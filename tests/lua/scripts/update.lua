-- The update subsystem as scripts see it: UG_Tools' file helpers, the update records and
-- the download manager, whose requests call Lua functions back.
local T = require "testlib"

local dir = Application.persistentDataPath
local function write(path, text)
  local f = assert(io.open(path, "wb"))
  f:write(text)
  f:close()
end
local function readAll(path)
  local f = assert(io.open(path, "rb"))
  local text = f:read("*a")
  f:close()
  return text
end

-- MD5 of a file the script wrote; errors name their cause.
local abc = dir .. "/abc.txt"
write(abc, "abc")
T.eq(UG_Tools.GetMD5Hash(abc), "900150983cd24fb0d6963f7d28e17f72", "MD5 of a file")
T.fails(function() UG_Tools.GetMD5Hash(dir .. "/no/such.txt") end, "GetMD5Hash() fail,error:")
T.fails(function() UG_Tools.GetMD5Hash({}) end,
  "UG_Tools.GetMD5Hash: argument #1: string expected, got table")

-- Bytes travel as Lua strings, zero bytes included.
local bytes = "a\0b\255c"
local copy = dir .. "/copy.bin"
UG_Tools.CopyByteToFile(bytes, copy)
T.eq(readAll(copy), bytes, "CopyByteToFile")
T.eq(UG_Tools.ReadFile(copy), bytes, "ReadFile")
T.eq(UG_Tools.Readbytes(bytes, 0, 3), "a\0b", "Readbytes")
T.fails(function() UG_Tools.Readbytes(bytes, 0, 6) end, "Readbytes: endPos 6")
T.fails(function() UG_Tools.CopyByteToFile("x", dir .. "/no/such/file") end, "no/such/file")
UG_Tools.DeleteFile(copy)
T.eq(io.open(copy, "rb"), nil, "DeleteFile")
T.eq(UG_Tools.ReadFile(copy), "", "ReadFile of a missing file")

T.eq(UG_Tools.EqualList({ "a", "a", "b" }, { "a", "b", "b" }), true, "EqualList ignores repeats")
T.eq(UG_Tools.EqualList({ "a" }, { "a", "b" }), false, "EqualList counts")
T.eq(UG_Tools.EqualList(nil, nil), true, "EqualList of two absent lists")
T.eq(UG_Tools.EqualList({}, nil), false, "EqualList of one absent list")

-- The records.
local file = UG_FileData()
file.hash = "ab12"
file.length = 2048
file.moduleIds = { "17", "70" }
T.eq(file:IsInModuleIDs("7"), false, "no partial module match")
T.eq(file:IsInModuleIDs("70"), true, "module match")
T.eq(file:IsInModuleIDs(""), true, "empty key")
T.eq(file:IsInModuleIDs(nil), true, "absent key")
file:Clear()
T.eq(file.hash .. file.length .. #file.moduleIds, "00", "UG_FileData cleared")

local pending = UG_UpdateData()
pending.size = 10
pending.progress = 0.5
pending.index = 3
pending.saveUrl, pending.versionPath, pending.fileName = "s", "v", "n"
pending.downloadUrl, pending.md5, pending.indexs = "d", "m", { "1" }
pending:Clear()
T.eq(pending.size + pending.progress + pending.index, 0, "numbers cleared")
T.eq(pending.saveUrl .. pending.versionPath .. pending.fileName, "", "texts cleared")
T.eq(pending.downloadUrl .. pending.md5 .. pending.indexs[1], "dm1", "the rest kept")

-- The download manager: requests for one address share a task; each requester is
-- called back once, in request order, with a copy of the finished request.
local manager = UG_DownLoadManager.Instance
local function pump(condition)
  return Host.StepUntil(function()
    manager:Update()
    return condition()
  end, 300)
end
local function frames(n)
  for _ = 1, n do
    manager:Update()
    Host.Step()
  end
end

local source = dir .. "/source.txt"
local body = "first line\n" .. string.rep("0123456789", 500)
write(source, body)
local url = "file://" .. source
local calls = {}
manager:RequestUWRFile(url, function(request, isDone)
  calls[#calls + 1] = { who = "first", request = request, isDone = isDone }
end)
manager:RequestUWRFile(url:gsub("/", "\\"), function(request, isDone)
  calls[#calls + 1] = { who = "second", request = request, isDone = isDone }
end)
T.eq(manager:TaskCount(), 1, "one task for both spellings")
T.ok(pump(function() return #calls == 2 end), "both requesters called back")
frames(3)
T.eq(#calls, 2, "each called once")
T.eq(calls[1].who .. "," .. calls[2].who, "first,second", "request order")
T.eq(calls[1].isDone, true, "isDone")
T.eq(calls[1].request.data, body, "the body")
T.eq(calls[2].request.data, body, "the body for the second requester")
T.eq(calls[1].request.url, url, "the address")
T.eq(calls[1].request.error, "", "no error")
T.eq(manager:TaskCount() + manager.currCount, 0, "the task is gone")

-- A missing file, and a request that cannot start (no request at all).
local missing
manager:RequestUWRFile("file://" .. dir .. "/missing.txt", function(request, isDone)
  missing = { request = request, isDone = isDone }
end)
T.ok(pump(function() return missing ~= nil end), "called back for a missing file")
T.eq(missing.isDone, false, "a missing file fails")
T.eq(missing.request.isNetworkError, true, "as a network error")
local unstarted
manager:RequestUWRFile("", function(request, isDone) unstarted = { request, isDone } end)
T.eq(unstarted ~= nil and unstarted[1] == nil and unstarted[2] == false, true,
  "an empty address is called back at once, without a request")

-- A streamed download into a save path whose directories do not exist yet.
local tree = dir .. "/tree"
UG_Tools.DelectDir(tree)
local target = tree .. "/sub/copy.txt"
local saved
manager:RequestUWRFile(url, function(_, isDone) saved = isDone end, target)
T.ok(pump(function() return saved ~= nil end), "streamed download ends")
T.eq(saved, true, "streamed download succeeds")
T.eq(UG_Tools.GetMD5Hash(target), UG_Tools.GetMD5Hash(source), "the saved file")
UG_Tools.DelectDir(tree)
T.eq(io.open(target, "rb"), nil, "DelectDir")

-- A callback that raises is logged; the next requester is still called.
local after
manager:RequestUWRFile(url, function() error("callback failed") end)
manager:RequestUWRFile(url, function(_, isDone) after = isDone end)
T.ok(pump(function() return after ~= nil end), "the second callback runs")
T.eq(after, true, "and succeeds")

-- Clearing drops tasks without calling back; background mode changes the limit.
local cleared = false
manager:RequestUWRFile(url, function() cleared = true end)
manager:ClearAllDoanload()
frames(3)
T.eq(cleared, false, "no callback after ClearAllDoanload")
T.eq(manager.currCount, 0, "currCount after ClearAllDoanload")
manager:IsBackGround(true)
T.eq(manager.DownloadMax, UG_Config.BackGroundDownloadCount, "background limit")
manager:IsBackGround(false)
T.eq(manager.DownloadMax, UG_Config.MaxDownloadCount, "foreground limit")

-- Wrong arguments.
T.fails(function() manager:RequestUWRFile(url, 5) end,
  "UG_DownLoadManager.RequestUWRFile: argument #2: function expected, got number")
T.fails(function() manager.RequestUWRFile(url) end, "call methods with ':'")
T.fails(function() manager.currCount = 3 end, "currCount")
