-- The login screen: the title, the logo, and a status line.
local Log = require "Game.Core.Log"
local Screens = require "Game.UI.Screens"

local Login = {}

function Login.OnOpen(screen)
  Screens.SetText(screen, "Status", "正在连接服务器…")
  Log.Info("Login: waiting for the server")
end

return Login
