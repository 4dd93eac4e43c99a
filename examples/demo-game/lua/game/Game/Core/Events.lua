-- A small event hub inside the game: Events.On(name, fn) and Events.Emit(name, ...).
local Events = {}

local handlers = {}

function Events.On(name, fn)
  handlers[name] = handlers[name] or {}
  table.insert(handlers[name], fn)
end

function Events.Off(name)
  handlers[name] = nil
end

function Events.Emit(name, ...)
  local list = handlers[name]
  if not list then
    return 0
  end
  for _, fn in ipairs(list) do
    fn(...)
  end
  return #list
end

return Events
