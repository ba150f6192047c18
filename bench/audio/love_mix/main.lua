-- 64 looping sources streaming tone.ogg for the seconds given on the command line.
local sources, seconds, elapsed = {}, 10, 0
function love.load(args)
  seconds = tonumber(args[1]) or 10
  for i = 1, 64 do
    sources[i] = love.audio.newSource("tone.ogg", "stream")
    sources[i]:setLooping(true)
    sources[i]:play()
  end
end
function love.update(dt)
  elapsed = elapsed + dt
  if elapsed >= seconds then love.event.quit() end
end
