-- The game's flow: the login screen, a connection to the game server when the host offers
-- sockets, then the lobby (online once the server answers, offline after a short wait).
local Log = require "Game.Core.Log"
local Events = require "Game.Core.Events"
local Screens = require "Game.UI.Screens"
local Login = require "Game.UI.LoginScreen"
local Lobby = require "Game.UI.LobbyScreen"
local Servers = require "Game.Data.Servers"
local Network = require "Network"

local Game = {}

Game.VERSION = "1.0"
Game.OFFLINE_AFTER = 1.5  -- seconds on the login screen without a server

Game.mode = nil  -- "online" or "offline" once in the lobby

function Game.PlatformName()
  return Application.platform == RuntimePlatform.Android and "android"
      or Application.platform == RuntimePlatform.IPhonePlayer and "ios" or "desktop"
end

function Game.EnterLobby(mode)
  if Game.mode then
    return
  end
  Game.mode = mode
  Log.Info("Game: entering the lobby " .. mode)
  Screens.Open("LobbyScreen", Lobby, mode)
end

function Game.Start()
  Screens.Open("LoginScreen", Login)
  Events.On("socket.connected", function(channel)
    Log.Info("Game: the server answered on " .. channel)
    Game.EnterLobby("online")
    Network.Send(channel, { from = "demo", text = "hello from the demo", seq = 1 })
  end)
  Events.On("socket.message", function(channel, chat)
    Lobby.ShowServerMessage(chat.text)
  end)
  local server = Servers.Default
  Network.Connect(server.ip, server.port, server.channel)
  coroutine.start(function()
    coroutine.wait(Game.OFFLINE_AFTER)
    if not Game.mode then
      Log.Info("Game: no server after " .. Game.OFFLINE_AFTER .. " s")
      Game.EnterLobby("offline")
    end
  end)
end

return Game
