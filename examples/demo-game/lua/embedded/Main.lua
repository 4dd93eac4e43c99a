-- The demo game's entry script, embedded in the installer (Resources/Lua_LFV2): the shell
-- runs this file and then calls Main(). Everything else comes from the encrypted script
-- bundles listed in files.txt.
local Log = require "Game.Core.Log"

-- The shell hands socket events to the global module Network (Network.OnSocket).
Network = require "Network"
local Game = require "Game.Core.Game"

function Main()
  Log.Info("Main: brannic demo " .. Game.VERSION .. " starts on " .. Game.PlatformName())
  -- The shell's extraction screen stays until the game has screens of its own.
  UG_UiManager.Instance:Destory(AppOneKeySupport.productName)
  Game.Start()
end

-- The shell looks this up after the entry script ran; the demo has no use for it.
function OnEvent()
end
