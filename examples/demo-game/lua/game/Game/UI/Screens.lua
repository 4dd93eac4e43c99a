-- Screens built from the object templates of the UI bundle ui/demo_ui.vexel3d in the
-- resource tree; one screen is open at a time.
local Log = require "Game.Core.Log"

local Screens = {}

Screens.BUNDLE = "ui/demo_ui.vexel3d"
Screens.current = nil
Screens.currentName = nil

local bundle

function Screens.Bundle()
  if not bundle then
    bundle = AssetBundle.LoadFromFile(Util.DataPath .. Screens.BUNDLE)
    if not bundle then
      error("the UI bundle " .. Screens.BUNDLE .. " is missing from " .. Util.DataPath)
    end
  end
  return bundle
end

function Screens.Template(name)
  local template = Screens.Bundle():LoadAsset(name)
  if not template then
    error("the UI bundle has no screen " .. name)
  end
  return template
end

-- Opens the screen `name`, closing the one before, and hands it to controller.OnOpen.
-- A screen that cannot be built is logged as an error; answers the screen or nil.
function Screens.Open(name, controller, ...)
  Screens.Close()
  local ok, screen = pcall(Object.Instantiate, Screens.Template(name), nil)
  if not ok then
    Log.Error("Screens: " .. name .. " could not be built: " .. tostring(screen))
    return nil
  end
  Screens.current, Screens.currentName = screen, name
  Log.Info("Screens: " .. name .. " open")
  if controller and controller.OnOpen then
    controller.OnOpen(screen, ...)
  end
  return screen
end

function Screens.Close()
  if Screens.current then
    Log.Info("Screens: " .. Screens.currentName .. " closed")
    Object.Destroy(Screens.current)
    Screens.current, Screens.currentName = nil, nil
  end
end

-- Sets the text of the label at `path` below `screen`, where the host has text labels.
function Screens.SetText(screen, path, text)
  local node = screen.transform:Find(path)
  if not node then
    error("no object " .. path .. " in " .. screen.name)
  end
  if rawget(_G, "Text") then
    node.gameObject:GetComponent("Text").text = text
  end
  return node
end

return Screens
