-- The demo game built by examples/demo-game/build.sh and extracted by demo_extract.lua, run
-- in bundle mode as on a device: every script comes from the embedded Main.lua or from the
-- encrypted bundles of files.txt, the modules resolve across bundles, Main() opens the
-- login screen and the game reaches the lobby; the socket events reach Network.OnSocket.
-- Usage: brannic lua demo_game.lua --bundle-mode --app APP_DIR --persistent DIR
local ok, T = pcall(require, "testlib")
if not ok then
  -- In bundle mode only the game's scripts are found; the assertions come along as a file.
  T = dofile((arg[0]:gsub("demo_game%.lua$", "testlib.lua")))
end

local function read(path)
  local f = assert(io.open(path, "rb"), "cannot open " .. path)
  local text = f:read("*a")
  f:close()
  return text
end

-- Every script bundle of files.txt decrypts with the content key into the bundle of its
-- name, which the loader has registered already (so a second copy is refused).
local key = "QWE#@!^ptrm58b3d9z^#&kwq"
local bundles = {}
for line in string.gmatch(read(Util.DataPath .. "files.txt"), "([^\n]+)\n") do
  local name = string.match(line, "^([^|]+)")
  bundles[#bundles + 1] = name
  T.eq(string.match(line, "|(%x+)$"), Util.md5file(Util.DataPath .. name), name .. " digest")
  local plain = AES.Decrypt(read(Util.DataPath .. name), key)
  T.ok(string.find(plain, '{"bundle":1,"name":"' .. name .. '"}', 1, true), name .. " decrypts")
  T.eq(AssetBundle.LoadFromMemory(plain), nil, name .. " is registered under its name")
end
T.eq(table.concat(bundles, " "),
  "android/game_core.lab android/game_data.lab android/game_ui.lab android/network.lab",
  "the bundles of files.txt")

-- Modules resolve from their bundles, and require each other across bundles.
local Heroes = require "Game.Data.Heroes"
T.eq(Heroes.Roster()[1].name, "Cael", "Game.Data.Heroes from game_data.lab")
local Lobby = require "Game.UI.LobbyScreen"
T.eq(type(Lobby.OnOpen), "function", "Game.UI.LobbyScreen from game_ui.lab")
T.fails(function() require "Game.Core.Missing" end, "no script 'Game.Core.Missing'")

-- The entry script is the embedded one; it makes Network global for the shell.
require "Main"
T.eq(type(Main), "function", "Main.lua defines Main")
T.eq(Network, require "Network", "Network is the module the shell calls")

local function logged(fragment)
  for i = 0, Logger.LineCount() - 1 do
    local line = Logger.GetLine(i)
    if string.find(line, fragment, 1, true) then
      return line
    end
  end
  return nil
end

Main()
T.ok(logged("[demo] Main: brannic demo 1.0 starts on android"), "Main logs its start")
T.ok(logged("[demo] Network: connecting to 127.0.0.1:9701 on ST_Load"), "the game asks for a session")

-- The screens come from the UI bundle.
local Screens = require "Game.UI.Screens"
local Game = require "Game.Core.Game"
local built = logged("[demo] Screens: LoginScreen open")
T.ok(built, logged("LoginScreen could not be built") or "the login screen was built")
T.eq(Screens.currentName, "LoginScreen", "the login screen is open")
T.ok(Screens.current.transform:Find("StartButton/Label"), "the button's label")
T.eq(tostring(Screens.Template("LobbyScreen")), "LobbyScreen (GameObjectTemplate)",
  "the lobby template")

-- Without a server the game goes to the lobby after its wait.
T.ok(Host.StepUntil(function() return Game.mode ~= nil end, 200), "the lobby is reached")
T.eq(Game.mode, "offline", "offline without a server")
T.ok(logged("[demo] Game: entering the lobby offline"), "the lobby logged")
T.eq(Screens.currentName, "LobbyScreen", "the lobby is open")
T.eq(#Lobby.shown, 3, "three heroes shown")
T.ok(logged("[demo] Lobby: hero 1: Cael  Lv.15  mage"), "the strongest hero first")
if rawget(_G, "Text") then
  local label = Screens.current.transform:Find("Heroes/Hero1").gameObject:GetComponent("Text")
  T.eq(label.text, "Cael  Lv.15  mage", "the hero line on the screen")
end

-- Socket events as the shell delivers them.
Network.OnSocket("101>>ST_Load", "0")
T.eq(Network.state.ST_Load, "connected", "state notice")
T.ok(logged("[demo] Network: ST_Load connected"), "state notice logged")
Network.OnSocket("104>>ST_Load", Network.Encode({ from = "server", text = "welcome", seq = 7 }))
T.ok(logged("[demo] Network: ST_Load message 7 from server: welcome"), "frame logged")
T.ok(logged("[demo] Lobby: server says welcome"), "the lobby hears the server")
Network.OnSocket("104>>ST_Load", "\255\255")
T.ok(logged("[demo] Network: ST_Load sent 2 bytes that are no message"), "bad bytes are refused")
Network.OnSocket("101>>ST_Attack", "2")
T.eq(Network.state.ST_Attack, "disconnected", "disconnection notice")
print("demo game: " .. #bundles .. " bundles, mode " .. Game.mode)
