-- Checks what `brannic lua --screenshot ... --ui-dump ...` of render.lua wrote (arg[1]
-- is that directory): the screenshot has the screen's size, the dump the screen's tree
-- with its rectangles in screen pixels (960 x 540, a canvas scale of 0.5).
local cjson = require "cjson"
local out = assert(arg[1], "usage: render_check.lua OUT_DIR")

local f = assert(io.open(out .. "/end.png", "rb"))
local head = f:read(24)
f:close()
assert(head:sub(1, 8) == "\137PNG\r\n\26\n", "end.png is not a PNG file")
local function be32(at)
    local a, b, c, d = head:byte(at, at + 3)
    return ((a * 256 + b) * 256 + c) * 256 + d
end
assert(be32(17) == 960 and be32(21) == 540, "end.png is " .. be32(17) .. "x" .. be32(21))

f = assert(io.open(out .. "/ui.json", "rb"))
local dump = cjson.decode(f:read("*a"))
f:close()
assert(dump.screen[1] == 960 and dump.screen[2] == 540)
assert(#dump.roots == 1, "one UI root, not " .. #dump.roots)
local root = dump.roots[1]
assert(root.name == "Panel(Clone)")
local function find(node, name)
    for _, child in ipairs(node.children) do
        if child.name == name then
            return child
        end
    end
    error(name .. " is not a child of " .. node.name)
end
local function same(rect, x, y, w, h)
    return math.abs(rect[1] - x) < 1e-3 and math.abs(rect[2] - y) < 1e-3 and
        math.abs(rect[3] - w) < 1e-3 and math.abs(rect[4] - h) < 1e-3
end
assert(same(root.rect, 0, 0, 960, 540))
local frame = find(root, "Frame")
assert(same(frame.rect, 255, 145, 450, 250), cjson.encode(frame.rect))
assert(frame.components[2].type == "Image" and frame.components[2].enabled == true)
assert(same(find(frame, "Bar").rect, 305, 172.5, 350, 25))
assert(find(frame, "HitArea").components[2].type == "EmptyGraphic")
print("render_check: screenshot and UI dump as expected")
