-- Where the game server listens (a local frame server during development).
return {
  Default = { ip = "127.0.0.1", port = 9701, channel = "ST_Load" },
}
