-- Small assertions for the scripts run by `brannic lua`: a failed check raises an error,
-- which makes the command exit with status 1 and print the traceback.
local T = {}

function T.eq(actual, expected, what)
  if actual ~= expected then
    error(string.format("%s: expected %s, got %s", what or "value", tostring(expected),
      tostring(actual)), 2)
  end
end

function T.ok(condition, what)
  if not condition then error((what or "condition") .. " failed", 2) end
end

-- Runs fn, which must raise an error whose message contains `fragment`.
function T.fails(fn, fragment)
  local ok, err = pcall(fn)
  if ok then error("expected an error containing '" .. fragment .. "'", 2) end
  if not string.find(tostring(err), fragment, 1, true) then
    error("error '" .. tostring(err) .. "' lacks '" .. fragment .. "'", 2)
  end
end

return T
