-- LBC as scripts use it: placed from a template with its module name and data, it forwards
-- the object's life-cycle and its buttons' clicks to the module; scripts can add one too.
local T = require "testlib"

local calls = {}
local function record(name)
  return function(component, ...)
    calls[#calls + 1] = { name = name, component = component, args = { ... } }
  end
end
HeroCard = {
  _Awake = record("_Awake"), _OnEnable = record("_OnEnable"), _Start = record("_Start"),
  _OnDisable = record("_OnDisable"), _OnDestroy = record("_OnDestroy"),
  _OnClickEvent = record("_OnClickEvent"),
}
local function names()
  local out = {}
  for i, c in ipairs(calls) do
    out[i] = c.name
  end
  return table.concat(out, " ")
end

local card = Object.Instantiate(Resources.Load("UI/HeroCard"))
local lbc = card:GetComponent("LBC")
T.ok(lbc ~= nil, "the template's LBC")
T.eq(lbc.ProxyLua, "HeroCard", "its module")
T.eq(table.concat(lbc.LuaName, ","), "hero,card", "LuaName from the template")
T.eq(lbc.Property[1], "level=15", "Property from the template")
T.eq(#lbc.GameProperty, 2, "two objects")
T.eq(lbc.GameProperty[1].name, "Name", "the first referenced object")
T.eq(names(), "_Awake _OnEnable", "created and enabled with the copy")
T.eq(calls[1].component, lbc, "the module gets the component")
Host.Step(1)
T.eq(names(), "_Awake _OnEnable _Start", "started on the next frame")

-- Clicks of a button reach _OnClickEvent with the function name and the button's object.
local buy = lbc.GameProperty[2]
lbc:AddClick(buy, "OnBuy")
T.ok(buy:GetComponent("Button"):Press(), "the press is delivered")
local click = calls[#calls]
T.eq(click.name, "_OnClickEvent", "the click")
T.eq(click.args[1], "OnBuy", "with the function name")
T.eq(click.args[2], buy, "and the button's object")
T.fails(function() lbc:AddClick(lbc.GameProperty[1], "OnName") end, "has no Button")
lbc:AddClick(nil, "OnNothing")  -- nothing for an absent object

card:SetActive(false)
T.eq(calls[#calls].name, "_OnDisable", "disabled with its object")
Object.Destroy(card)
Host.Step(1)
T.eq(calls[#calls].name, "_OnDestroy", "destroyed with its object")

-- Scripts add one to an object of their own; it forwards to the default module until
-- told otherwise.
LuaComponent = { _Awake = record("default _Awake"), _OnEnable = record("default _OnEnable") }
calls = {}
local go = GameObject.New("Scripted")
local added = go:AddComponent("LBC")
T.ok(added ~= nil and go:GetComponent("LBC") == added, "added by name")
T.eq(added.ProxyLua, "LuaComponent", "the default module")
T.eq(names(), "default _Awake default _OnEnable", "its creation reached the default module")
added.ProxyLua = "HeroCard"
Host.Step(1)
T.eq(calls[#calls].name, "_Start", "then the module it was given")
T.fails(function() go:AddComponent("NoSuchComponent") end, "no component type named 'NoSuchComponent'")
print("lbc ok")
