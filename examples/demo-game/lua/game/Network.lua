-- The socket events the shell delivers: Network.OnSocket(key, bytes), where the key is the
-- code, ">>" and the channel ("101>>ST_Load" for a state notice, "104>>ST_Load" for a
-- frame). State notices carry the status as decimal text ("0" success, "2" disconnected).
-- Every frame carries one demo.Chat message in protobuf form (proto/demo.proto).
local Log = require "Game.Core.Log"
local Events = require "Game.Core.Events"
local pb = require "pb"

assert(pb.load(require "Game.Data.Schema"), "the message schema loads")

local Network = {}

local CONNECT = 101
local MESSAGE = 104
local STATUS_NAMES = { [0] = "connected", [1] = "failed", [2] = "disconnected" }

Network.state = {}  -- channel -> last status name

function Network.ParseKey(key)
  local code, channel = string.match(key or "", "^(%d+)>>(.+)$")
  return tonumber(code), channel
end

function Network.OnSocket(key, bytes)
  local code, channel = Network.ParseKey(key)
  if code == CONNECT then
    local status = tonumber(bytes)
    local name = STATUS_NAMES[status] or ("status " .. tostring(bytes))
    Network.state[channel] = name
    Log.Info("Network: " .. channel .. " " .. name)
    Events.Emit("socket." .. name, channel)
  elseif code == MESSAGE then
    local ok, chat = pcall(pb.decode, "demo.Chat", bytes)
    if not ok then
      Log.Warning("Network: " .. channel .. " sent " .. #bytes .. " bytes that are no message: " .. chat)
      return
    end
    Log.Info("Network: " .. channel .. " message " .. chat.seq .. " from " .. chat.from .. ": " .. chat.text)
    Events.Emit("socket.message", channel, chat)
  else
    Log.Warning("Network: unknown socket event " .. tostring(key))
  end
end

-- Asks the shell for a session on `channel` when it offers sockets; answers whether it
-- asked.
function Network.Connect(ip, port, channel)
  local manager = rawget(_G, "UG_NetManager")
  if not manager then
    Log.Warning("Network: this host has no socket sessions; playing offline")
    return false
  end
  Log.Info("Network: connecting to " .. ip .. ":" .. port .. " on " .. channel)
  manager.Instance:RequestConnect(ip, port, UG_SocketType[channel])
  return true
end

-- Encodes a demo.Chat message and sends it as one frame (its length as 4 bytes, least
-- significant first, then the bytes) on `channel`; answers whether the shell took it.
function Network.Encode(chat)
  return pb.encode("demo.Chat", chat)
end

function Network.Send(channel, chat)
  local manager = rawget(_G, "UG_NetManager")
  if not manager then
    return false
  end
  local text = Network.Encode(chat)
  local n = #text
  local header = string.char(n % 256, math.floor(n / 256) % 256,
    math.floor(n / 65536) % 256, math.floor(n / 16777216) % 256)
  manager.Instance:SendMessage(UG_SocketType[channel], header .. text)
  return true
end

return Network
