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

-- Labels: text, font and sizes.
local title = root:Find("Title").gameObject:GetComponent("Text")
assert(title ~= nil and title.text == "Hello", "the label from the template")
assert(title.fontSize == 32)
local latin = title.preferredWidth
assert(latin > 0, "a label of text has a width")
title.text = "HelloHello"
near(title.preferredWidth, latin * 2, "twice the text, twice the width")
title.text = "主菜单"
assert(title.preferredWidth > 0, "ideographs come from a fallback font")
assert(title.font ~= nil and title.font:HasCharacter("主"), "the label's font has the ideograph")
title.fontSize = 64
assert(title.preferredHeight > 64 * 0.9, "the line grows with the size")
title.alignment = TextAnchor.UpperLeft
assert(title.alignment == TextAnchor.UpperLeft)
title.fontStyle = FontStyle.Bold
assert(title.fontStyle == FontStyle.Bold)
title.horizontalOverflow = HorizontalWrapMode.Overflow
assert(title.horizontalOverflow == 1)
assert(not pcall(function() title.fontSize = "big" end), "a size must be a number")
assert(not pcall(function() title.font:HasCharacter("") end), "an empty character is refused")
local os_font = Font.CreateDynamicFontFromOSFont("DejaVu Sans", 20)
assert(os_font.fontSize == 20 and os_font.fontNames[1] == "DejaVu Sans")
title.font = os_font
assert(title.font == os_font, "the label takes the font")

-- Images and buttons.
local icon = root:Find("Icon").gameObject:GetComponent("Image")
assert(icon.type == Image.Type.Simple and icon.sprite == nil)
icon.type = Image.Type.Filled
icon.fillMethod = Image.FillMethod.Radial360
icon.fillAmount = 0.25
near(icon.fillAmount, 0.25, "fill amount")
icon.fillAmount = 7
near(icon.fillAmount, 1, "a fill above one is one")
near(icon.color.r, 1, "the image's colour")
local ok_button = root:Find("OK").gameObject:GetComponent("Button")
assert(ok_button.interactable)
assert(ok_button:Press(), "an interactable button takes a press")
ok_button.interactable = false
assert(not ok_button:Press(), "a button that is not interactable does not")
Host.Step(1)
print("ui ok")
