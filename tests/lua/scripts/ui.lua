-- The engine's UI classes as scripts see them: a panel from a template, its rectangles,
-- the canvas scaler's effect, conversions of screen points, and the enumerations.
local function near(a, b, what)
    assert(math.abs(a - b) < 1e-3, what .. ": " .. tostring(a) .. " ~= " .. tostring(b))
end

local panel = Object.Instantiate(Resources.Load("UI/Panel"))
local canvas = panel:GetComponent("Canvas")
assert(canvas ~= nil and canvas.isRootCanvas, "the panel's canvas is a root canvas")
assert(canvas.sortingOrder == 2)
assert(canvas.renderMode == RenderMode.ScreenSpaceOverlay)
Host.Step(1)

-- 1280 x 720 screen, reference 1920 x 1080 matched on height: scale 2/3, canvas 1920 x 1080.
near(canvas.scaleFactor, 720 / 1080, "scale factor")
local root = panel.transform
near(root.rect.width, 1920, "canvas width")
near(root.rect.height, 1080, "canvas height")

local bar = root:Find("Bar")
near(bar.rect.width, 1880, "bar width")
near(bar.rect.height, 20, "bar height")
near(bar.anchoredPosition.y, 10, "bar position")
local corners = bar:GetWorldCorners()
assert(#corners == 4, "four corners")
near(corners[1].x, 20 * 720 / 1080, "bottom-left corner on screen")
near(corners[1].y, 10 * 720 / 1080, "bottom-left corner height")

bar.sizeDelta = { x = -40, y = 100 }
near(bar.rect.height, 100, "resized bar")
bar:SetSizeWithCurrentAnchors(RectTransform.Axis.Horizontal, 600)
near(bar.rect.width, 600, "bar width with current anchors")

local ok, localPoint = RectTransformUtility.ScreenPointToLocalPointInRectangle(bar, { x = 640, y = 40 }, nil)
assert(ok, "the screen point meets the bar's plane")
near(localPoint.x, 0, "local x")
assert(RectTransformUtility.RectangleContainsScreenPoint(bar, { x = 640, y = 40 }, nil))
assert(not RectTransformUtility.RectangleContainsScreenPoint(bar, { x = 10, y = 700 }, nil))

local scaler = panel:GetComponent("CanvasScaler")
scaler.matchWidthOrHeight = 0
Host.Step(1)
near(canvas.scaleFactor, 1280 / 1920, "matching the width")
assert(CanvasScaler.ScaleMode.ScaleWithScreenSize == 1)
assert(TextAnchor.MiddleCenter == 4)
print("ui ok")
