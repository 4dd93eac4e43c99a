-- Where the game server listens: a local frame server during development, on port 9701
-- unless BRANNIC_DEMO_SERVER_PORT names another.
local port = tonumber(os.getenv("BRANNIC_DEMO_SERVER_PORT") or "") or 9701
return {
  Default = { ip = "127.0.0.1", port = port, channel = "ST_Load" },
}
