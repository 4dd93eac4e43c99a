-- The shell's extraction screen as scripts reach it: the UI manager fits the main canvas
-- and makes the product's screen from the built-in template, once; progress shows on the
-- bar and its labels. Usage: brannic lua extract_screen.lua --app ui-app --screen 2340x1080
local T = require "testlib"

local canvas = Object.Instantiate(Resources.Load("UI/MainCanvas"))
canvas.name = "Canvas"
local manager = UG_UiManager.Instance
manager:Init()
local scaler = canvas:GetComponent("CanvasScaler")
T.eq(scaler.uiScaleMode, CanvasScaler.ScaleMode.ScaleWithScreenSize, "the canvas scales")
T.eq(scaler.referenceResolution.x, 1920, "the design width")
T.eq(scaler.matchWidthOrHeight, 1, "a screen wider than the design matches the height")

local screen = manager:CreateUI("Reefstorm")
T.ok(screen ~= nil, "the product's screen")
T.eq(manager:CreateUI("Reefstorm"), screen, "made once")
T.eq(manager:CreateUI("Pilotra"), nil, "a product this build has no screen for")
T.eq(screen:OnGetCanvasName(), "Canvas", "placed on the main canvas")
T.eq(screen.realResolution.x, 2340, "the canvas width in design units")
Host.Step(1)

screen:OnProgress(0.45, 120, 300)
local root = screen.transform
T.eq(root:Find("Progress/Percent").gameObject:GetComponent("Text").text, "45%", "the bar's label")
T.eq(root:Find("P_3_1/Label").gameObject:GetComponent("Text").text,
  "资源解压中(不消耗流量)...45%", "the extraction line")
T.eq(root:Find("Details/Total").gameObject:GetComponent("Text").text, "资源总数:300", "the total")
T.fails(function() screen:OnProgress(0.5, 1) end, "give both count and totalCount")
root:Find("Progress").gameObject:SetActive(true)
root:Find("P_3").gameObject:SetActive(false)
local bar = root:Find("Progress/Bar")
T.ok(math.abs(bar.rect.width - 1200 * 0.45) < 0.01, "the bar covers 45% of its frame")
-- A picture of the screen at 45% when asked for one (the first argument: a PNG path).
if arg[1] then
  Host.Screenshot(arg[1])
end
Host.Step(2)
manager:Destory("Reefstorm")
Host.Step(1)
T.eq(GameObject.Find("ReefstormExtractLoading(Clone)"), nil, "the screen is gone")
print("extract screen ok")
