-- Builds a screen from a template of the app's built-in resources and takes screenshots:
-- Host.Screenshot in a frame and between frames; the host writes --screenshot and
-- --ui-dump when the script ends. arg[1] is the directory to write into.
local out = assert(arg[1], "usage: render.lua OUT_DIR")
local panel = Resources.Load("UI/Panel")
assert(panel, "UI/Panel not found")
local screen = Object.Instantiate(panel)
assert(screen.name == "Panel(Clone)", tostring(screen.name))
Host.Step(2)

Host.Screenshot(out .. "/between.png")
local inFrame = false
UpdateBeat:Add(function()
    if not inFrame then
        inFrame = true
        Host.Screenshot(out .. "/in-frame.png")
    end
end)
Host.Step(1)

-- PNG files of the screen's size.
local function size(path)
    local f = assert(io.open(path, "rb"))
    local head = f:read(24)
    f:close()
    assert(head:sub(1, 8) == "\137PNG\r\n\26\n", path .. " is not a PNG file")
    local function be32(at)
        local a, b, c, d = head:byte(at, at + 3)
        return ((a * 256 + b) * 256 + c) * 256 + d
    end
    return be32(17), be32(21)
end
for _, name in ipairs({"between.png", "in-frame.png"}) do
    local w, h = size(out .. "/" .. name)
    assert(w == Screen.width and h == Screen.height,
        name .. " is " .. w .. "x" .. h .. ", the screen " .. Screen.width .. "x" .. Screen.height)
end
print("render: screenshots written")
