-- The demo game's entry script, embedded in the installer (Resources/Lua_LFV2): the shell
-- runs this file and then calls Main(). Everything else comes from the encrypted script
-- bundles listed in files.txt.
local Log = require "Game.Core.Log"

-- The shell hands socket events to the global module Network (Network.OnSocket).
Network = require "Network"
local Game = require "Game.Core.Game"

function Main()
  Log.Info("Main: brannic demo " .. Game.VERSION .. " starts on " .. Game.PlatformName())
  Game.Start()
end
