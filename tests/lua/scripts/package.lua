-- The package tools from scripts: a folder packed into a UPK archive and unpacked again,
-- the progress callbacks, and the value domains of the extraction messages.
local T = require "testlib"

local root = Application.persistentDataPath .. "/pkgtest"
os.execute("rm -rf '" .. root .. "' && mkdir -p '" .. root .. "/src/sub' '" .. root .. "/out'")
local function write(path, text)
  local f = assert(io.open(path, "wb"))
  f:write(text)
  f:close()
end
write(root .. "/src/a.txt", "abc")
write(root .. "/src/sub/b.bin", string.rep("x", 3000))
write(root .. "/src/skip.meta", "not packed")

local calls, last = 0, nil
UG_UPKFolder.PackFolder(root .. "/src", root .. "/data.upk", function(total, done)
  calls = calls + 1
  last = { total, done }
end)
T.ok(calls >= 3, "progress per 1024-byte chunk")
T.eq(last[1], 3003, "total size")
T.eq(last[2], 3003, "all bytes written")

UG_UPKFolder.UnPackFolder(root .. "/data.upk", root .. "/out/", nil)
local f = assert(io.open(root .. "/out/src/sub/b.bin", "rb"))
T.eq(#f:read("*a"), 3000, "unpacked file")
f:close()
T.eq(io.open(root .. "/out/src/skip.meta", "rb"), nil, ".meta files are not packed")

T.fails(function() UG_UPKFolder.UnPackFolder(root .. "/missing/none.upk", root .. "/out/", nil) end,
  "UG_UPKFolder.UnPackFolder")
T.ok(LZMABridge.lzmaExtract(root .. "/data.upk", root .. "/out", nil) ~= 0,
  "a UPK is not a 7z package")
-- Lua strings may hold NUL bytes, which the C calls below would cut the path at.
T.eq(LZMABridge.lzmaExtract(root .. "/data.upk\0junk", root .. "/out", nil), 1,
  "a package path holding a NUL byte")
T.eq(LZMABridge.lzmaExtract(root .. "/data.upk", root .. "/out\0/x", nil), 1,
  "a destination holding a NUL byte")
T.fails(function() UG_UPKFolder.UnPackFolder(root .. "/data.upk\0junk", root .. "/out/", nil) end,
  "holds a NUL byte")
-- An empty target would be the process's working directory.
T.fails(function() UG_UPKFolder.UnPackFolder(root .. "/data.upk", "", nil) end, "empty target")

T.eq(UG_CompressStep.Step_UpdateFail, 8, "UG_CompressStep")
T.eq(UG_CompressErrorType.ApplyPatch, 5, "UG_CompressErrorType")
T.eq(UG_UpdateStepType.Done, 8, "UG_UpdateStepType")
