-- Extracts the demo game's installer (built by examples/demo-game/build.sh) into the
-- persistent directory as the first start does: for every package of the shipped
-- pkgInfo.txt, the native extraction (LZMABridge.lzmaExtract) into the persistent
-- directory, then the UPK archive it held unpacked into Util.DataPath and removed.
-- Usage: brannic lua demo_extract.lua --app APP_DIR --persistent DIR
local T = require "testlib"

local shipped = Application.streamingAssetsPath .. "/"
local persistent = Application.persistentDataPath .. "/"

local function read(path)
  local f = assert(io.open(path, "rb"), "cannot open " .. path)
  local text = f:read("*a")
  f:close()
  return text
end

os.execute("rm -rf '" .. Util.DataPath .. "' && mkdir -p '" .. Util.DataPath .. "'")
local lines = {}
for line in string.gmatch(read(shipped .. "pkgInfo.txt"), "([^\n]*)\n") do
  lines[#lines + 1] = line
end
local count = tonumber(lines[1])
T.ok(count and count >= 1, "pkgInfo.txt announces packages")
T.eq(#lines, 3 + count, "one line per package")
T.ok(tonumber(lines[2]) >= 1, "a package version the first start extracts")
for i = 1, count do
  local file, size = string.match(lines[3 + i], "^(%S+) (%d+)$")
  T.eq(file, "brannic" .. (i - 1) .. ".pkg", "shipped packages are numbered from 0")
  T.eq(#read(shipped .. file), tonumber(size), file .. " size in pkgInfo.txt")
  T.eq(LZMABridge.lzmaExtract(shipped .. file, persistent, nil), 0, "extract7z " .. file)
  local upk = persistent .. "brannic" .. (i - 1) .. ".upk"
  UG_UPKFolder.UnPackFolder(upk, Util.DataPath, nil)
  os.remove(upk)
end
T.ok(io.open(Util.DataPath .. "files.txt", "rb") ~= nil, "files.txt extracted")
print("extracted " .. count .. " packages into " .. Util.DataPath)
