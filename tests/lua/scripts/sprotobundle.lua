-- Writes sproto schema bundles for the tests, in the binary form the game's Lua-side
-- schema parser produces (the self-describing group: types with their fields, then
-- protocols), from a plain description:
--
--   bundle {
--     types = { { name = "Person", fields = {
--         { name = "name", tag = 0, type = "string" },
--         { name = "children", tag = 3, type = "Person", array = true, key = "name" } } } },
--     protocols = { { name = "login", tag = 1, request = "Person", response = "Person" } },
--   }
--
-- Field types: integer, boolean, string, binary, double or a type name; `decimal` is the
-- fixed-point scale of an integer (100 for two decimals), `map` reads a two-field struct
-- array as key -> value.
local M = {}

local function u16(n)
  return string.char(n % 256, math.floor(n / 256) % 256)
end

local function u32(n)
  return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256,
    math.floor(n / 16777216) % 256)
end

-- One struct from { {tag, kind, value}, ... } with kind "int", "bool", "str" or "list"
-- (a list of encoded structs).
local function struct(fields)
  table.sort(fields, function(a, b) return a[1] < b[1] end)
  local words, data, last = {}, {}, -1
  for _, f in ipairs(fields) do
    local tag, kind, v = f[1], f[2], f[3]
    if tag > last + 1 then words[#words + 1] = u16((tag - last - 1) * 2 - 1) end
    if kind == "int" and v >= 0 and v < 0x7fff then
      words[#words + 1] = u16((v + 1) * 2)
    elseif kind == "bool" then
      words[#words + 1] = u16(v and 4 or 2)
    elseif kind == "int" then
      words[#words + 1] = u16(0)
      data[#data + 1] = u32(4) .. u32(v)
    elseif kind == "str" then
      words[#words + 1] = u16(0)
      data[#data + 1] = u32(#v) .. v
    else
      local parts = {}
      for i, s in ipairs(v) do parts[i] = u32(#s) .. s end
      local body = table.concat(parts)
      words[#words + 1] = u16(0)
      data[#data + 1] = u32(#body) .. body
    end
    last = tag
  end
  return u16(#words) .. table.concat(words) .. table.concat(data)
end
M.struct = struct

local BUILDIN = { integer = 0, boolean = 1, string = 2, binary = 2, double = 3 }

function M.bundle(schema)
  local index, byName = {}, {}
  for i, t in ipairs(schema.types) do
    index[t.name] = i - 1
    byName[t.name] = t
  end
  local types = {}
  for _, t in ipairs(schema.types) do
    local fields = {}
    for _, f in ipairs(t.fields) do
      local fs = { { 0, "str", f.name }, { 3, "int", f.tag } }
      if BUILDIN[f.type] then
        fs[#fs + 1] = { 1, "int", BUILDIN[f.type] }
        if f.type == "binary" then fs[#fs + 1] = { 2, "int", 1 } end
        if f.decimal then fs[#fs + 1] = { 2, "int", f.decimal } end
      else
        fs[#fs + 1] = { 2, "int", assert(index[f.type], f.type) }
      end
      if f.array then fs[#fs + 1] = { 4, "bool", true } end
      if f.key then
        local keyTag
        for _, kf in ipairs(byName[f.type].fields) do
          if kf.name == f.key then keyTag = kf.tag end
        end
        fs[#fs + 1] = { 5, "int", assert(keyTag, f.key) }
      end
      if f.map then fs[#fs + 1] = { 6, "bool", true } end
      fields[#fields + 1] = struct(fs)
    end
    types[#types + 1] = struct({ { 0, "str", t.name }, { 1, "list", fields } })
  end
  local protocols = {}
  for _, p in ipairs(schema.protocols or {}) do
    local fs = { { 0, "str", p.name }, { 1, "int", p.tag } }
    if p.request then fs[#fs + 1] = { 2, "int", assert(index[p.request]) } end
    if p.response then fs[#fs + 1] = { 3, "int", assert(index[p.response]) } end
    if p.confirm then fs[#fs + 1] = { 4, "bool", true } end
    protocols[#protocols + 1] = struct(fs)
  end
  local group = { { 0, "list", types } }
  if #protocols > 0 then group[#group + 1] = { 1, "list", protocols } end
  return struct(group)
end

return M
