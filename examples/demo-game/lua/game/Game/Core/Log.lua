-- The game's log: every line goes to the shell's Logger (kept in memory and shown by the
-- log console) and to standard output, prefixed "[demo]".
local Log = {}

Log.PREFIX = "[demo] "

function Log.Info(message)
  Logger.Log(Log.PREFIX .. message)
  print(Log.PREFIX .. message)
end

function Log.Warning(message)
  Logger.LogWarning(Log.PREFIX .. message)
  print(Log.PREFIX .. "warning: " .. message)
end

function Log.Error(message)
  Logger.LogError(Log.PREFIX .. message)
  print(Log.PREFIX .. "error: " .. message)
end

return Log
