-- The socket sessions as scripts see them: both channels against an echoing frame server
-- (its port is arg[1]), frames both ways, Network.OnSocket's keys and bytes in the
-- delivery order of one Update, disconnecting, and the errors of bad arguments.
local T = require "testlib"

local port = tonumber(arg[1])
T.ok(port ~= nil, "the frame server's port is the first argument")
local net = UG_NetManager.Instance

local calls = {}
local updates = 0
Network = {
  OnSocket = function(key, bytes)
    calls[#calls + 1] = { key = key, bytes = bytes, update = updates }
  end,
}
-- The boot controller's per-frame pump.
UpdateBeat:Add(function()
  updates = updates + 1
  net:Update()
end)

-- A frame: the payload's length as 4 little-endian bytes, then the payload.
local function frame(payload)
  local n = #payload
  return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256,
    math.floor(n / 16777216) % 256) .. payload
end

local function count(key)
  local n = 0
  for _, c in ipairs(calls) do
    if c.key == key then n = n + 1 end
  end
  return n
end

-- Steps frames until `done()`, waiting for the network between frames.
local function stepUntil(done, what)
  T.ok(Host.StepUntil(function()
    if done() then return true end
    net:WaitForDelivery(2000)
    return false
  end, 300), what)
end

T.eq(UG_SocketType.ST_Load, 0, "UG_SocketType.ST_Load")
T.eq(UG_SocketType.ST_Attack, 1, "UG_SocketType.ST_Attack")
T.eq(UG_SocketStatus.Connecting, 4, "UG_SocketStatus.Connecting")
T.eq(NetFlagType.Fail, 1, "NetFlagType.Fail")
T.eq(net.m_LockstepDelayMs, -1, "m_LockstepDelayMs before any ping")
T.eq(net.m_Running, true, "m_Running")
T.eq(net.m_NetThread.IsAlive, true, "m_NetThread.IsAlive")
T.eq(#net.serverKey, 11, "serverKey has 11 characters")
net.ip = "127.0.0.1"
net.port = port
T.eq(net.port, port, "a script field keeps what the script wrote")

net:RequestConnect("127.0.0.1", port, UG_SocketType.ST_Load)
net:RequestConnect("::1", port, UG_SocketType.ST_Attack)
stepUntil(function() return count("101>>ST_Load") == 1 and count("101>>ST_Attack") == 1 end,
  "both channels connect")
T.eq(calls[1].bytes, "0", "a Success notice carries the text 0")
T.eq(net:GetCurrSocketStatus(UG_SocketType.ST_Load), UG_SocketStatus.Success, "Load status")
T.eq(net:GetCurrSocketStatus(UG_SocketType.ST_Attack), UG_SocketStatus.Success, "Attack status")

-- Frames both ways, zero bytes and an empty frame included; Attack is sent first, but
-- within one Update Load's frames come first (and each channel's in their order).
calls = {}
net:SendMessage(UG_SocketType.ST_Attack, frame("attack \0 one") .. frame(""))
net:SendMessage(UG_SocketType.ST_Load, frame("load one"))
net:SendMessage(UG_SocketType.ST_Load, frame(string.rep("x", 100000)))
stepUntil(function() return #calls == 4 end, "four frames come back")
for i = 2, #calls do
  if calls[i].update == calls[i - 1].update then
    T.ok(not (calls[i - 1].key == "104>>ST_Attack" and calls[i].key == "104>>ST_Load"),
      "no Attack frame before a Load frame within one Update")
  end
end
local load, attack = {}, {}
for _, c in ipairs(calls) do
  local list = c.key == "104>>ST_Load" and load or attack
  list[#list + 1] = c.bytes
end
T.eq(load[1], "load one", "a frame's bytes are its payload")
T.eq(#load[2], 100000, "a large frame")
T.eq(attack[1], "attack \0 one", "zero bytes travel")
T.eq(attack[2], "", "an empty frame")

-- A script may call the manager from inside Network.OnSocket.
calls = {}
Network.OnSocket = function(key, bytes)
  calls[#calls + 1] = { key = key, bytes = bytes }
  if key == "104>>ST_Load" and bytes == "ping" then
    net:SendMessage(UG_SocketType.ST_Load, frame("pong"))
  end
end
net:SendMessage(UG_SocketType.ST_Load, frame("ping"))
stepUntil(function() return #calls == 2 end, "a reply sent from inside OnSocket")
T.eq(calls[2].bytes, "pong", "the reply's echo")

-- Bad arguments raise and change nothing.
T.fails(function() net:SendMessage(2, "x") end, "must be UG_SocketType.ST_Load (0)")
T.fails(function() net:SendMessage(0.5, "x") end, "must be UG_SocketType.ST_Load (0)")
T.fails(function() net:SendMessage(0, nil) end, "Parameter 'message'")
T.fails(function() net:RequestConnect(nil, port, 0) end, "Parameter '_serverIp'")
T.fails(function() net:RequestConnect("127.0.0.1", 70000, 0) end, "port must be 1 to 65535")
T.fails(function() net:RequestConnect("127.0.0.1", 80.5, 0) end, "_serverPort must be an integer")
T.fails(function() net.m_NetThread = 1 end, "m_NetThread is read-only")
T.eq(net:GetCurrSocketStatus(UG_SocketType.ST_Load), UG_SocketStatus.Success, "still connected")

-- Disconnecting: one Disconnected notice (text 2), then an empty slot.
calls = {}
net:RequestDisconnect(UG_SocketType.ST_Load)
stepUntil(function() return count("101>>ST_Load") == 1 end, "the disconnection is carried out")
T.eq(calls[1].bytes, "2", "a Disconnected notice carries the text 2")
T.eq(net:GetCurrSocketStatus(UG_SocketType.ST_Load), UG_SocketStatus.Disconnected, "empty slot")

net:DebugDecodeMsg(nil, "\10\255", 3)
net:StopNetManager()
T.eq(net.m_NetThread.IsAlive, false, "StopNetManager ends the thread")
T.eq(net:GetCurrSocketStatus(UG_SocketType.ST_Attack), UG_SocketStatus.Disconnected,
  "StopNetManager empties both slots")
print("net.lua: all checks passed")
