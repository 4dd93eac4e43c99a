-- Must fail: `brannic lua` exits with status 1 and prints the error and its traceback.
local function inner() error("scripted failure") end
inner()
