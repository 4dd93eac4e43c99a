-- The demo's hero roster.
local Heroes = {}

local ROSTER = {
  { name = "Aria", level = 12, role = "archer" },
  { name = "Bram", level = 9, role = "knight" },
  { name = "Cael", level = 15, role = "mage" },
}

-- The roster, strongest first.
function Heroes.Roster()
  local list = {}
  for i, hero in ipairs(ROSTER) do
    list[i] = hero
  end
  table.sort(list, function(a, b) return a.level > b.level end)
  return list
end

return Heroes
