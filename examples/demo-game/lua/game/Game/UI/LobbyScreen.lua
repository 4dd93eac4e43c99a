-- The lobby: the heroes of the roster and the server's state.
local Log = require "Game.Core.Log"
local Screens = require "Game.UI.Screens"
local Heroes = require "Game.Data.Heroes"

local Lobby = {}

Lobby.shown = {}  -- the hero lines shown, in order

function Lobby.OnOpen(screen, mode)
  Lobby.shown = {}
  for i, hero in ipairs(Heroes.Roster()) do
    local line = string.format("%s  Lv.%d  %s", hero.name, hero.level, hero.role)
    Screens.SetText(screen, "Heroes/Hero" .. i, line)
    Lobby.shown[i] = line
    Log.Info("Lobby: hero " .. i .. ": " .. line)
  end
  Screens.SetText(screen, "ServerStatus", mode == "online" and "在线" or "离线")
end

function Lobby.ShowServerMessage(text)
  if Screens.currentName == "LobbyScreen" then
    Screens.SetText(Screens.current, "ServerStatus", text)
  end
  Log.Info("Lobby: server says " .. text)
end

return Lobby
