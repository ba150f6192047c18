-- 128 looping positional sources of tone.wav in 32 groups of 4, each group
-- circling the listener, for the seconds given on the command line.
local sources, seconds, elapsed = {}, 10, 0
function love.load(args)
  seconds = tonumber(args[1]) or 10
  love.audio.setDistanceModel("inverseclamped")
  for i = 1, 128 do
    local s = love.audio.newSource("tone.wav", "static")
    s:setLooping(true)
    s:setAttenuationDistances(100, 100000)
    s:play()
    sources[i] = s
  end
end
function love.update(dt)
  elapsed = elapsed + dt
  for i = 1, 128 do
    local e = math.floor((i - 1) / 4)
    local a = elapsed + e * 0.2
    sources[i]:setPosition(300 * math.cos(a), 300 * math.sin(a), 0)
  end
  if elapsed >= seconds then love.event.quit() end
end
