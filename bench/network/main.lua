-- bench/network_packets_bench.cpp in LÖVE with its socket library: a TCP
-- server and a client in one program over 127.0.0.1, 100,000 packets of 64
-- bytes, each behind the 12-byte header (little-endian words: marker
-- 0x7E4E5401, header size 12, payload size). The client sends a batch of
-- 1,000, then the server reads what has come, as an update would; the time
-- runs from the first send until the server has every packet. Best of five.
local socket = require("socket")

local PACKETS, PAYLOAD, BATCH, MARKER = 100000, 64, 1000, 0x7E4E5401

local function once()
  local server = assert(socket.bind("127.0.0.1", 0))
  local _, port = server:getsockname()
  local client = assert(socket.connect("127.0.0.1", port))
  -- The runtime sends without delay too.
  client:setoption("tcp-nodelay", true)
  local conn = assert(server:accept())
  conn:settimeout(0)
  local filler = string.rep("Z", PAYLOAD - 1)
  local received, damaged, sent = 0, 0, 0
  local partial, header = nil, nil
  local t0 = love.timer.getTime()
  local limit = t0 + 30
  while received < PACKETS and love.timer.getTime() < limit do
    for _ = 1, BATCH do
      if sent == PACKETS then break end
      local payload = string.char(sent % 256) .. filler
      assert(client:send(love.data.pack("string", "<I4I4I4", MARKER, 12, #payload) .. payload))
      sent = sent + 1
    end
    -- The server reads a header, then the payload it announces, until
    -- nothing more has come.
    while true do
      local want = header and header or 12
      local data, err, part = conn:receive(want, partial)
      if not data then
        partial = part
        if err ~= "timeout" then error(err) end
        break
      end
      partial = nil
      if header then
        if data:byte(1) ~= received % 256 then damaged = damaged + 1 end
        received = received + 1
        header = nil
      else
        local marker, size, length = love.data.unpack("<I4I4I4", data)
        if marker ~= MARKER or size ~= 12 then error("bad header") end
        header = length
      end
    end
  end
  local seconds = love.timer.getTime() - t0
  client:close(); conn:close(); server:close()
  if received < PACKETS or damaged > 0 then
    error(string.format("received %d of %d packets, %d damaged", received, PACKETS, damaged))
  end
  return seconds
end

function love.load()
  local best = math.huge
  for _ = 1, 5 do best = math.min(best, once()) end
  print(string.format("love: %d packets of %d bytes received in %.4f s (best of 5)", PACKETS, PAYLOAD, best))
  love.event.quit()
end
