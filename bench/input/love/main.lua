-- Every tenth frame a key event is pushed from the update; the frames until
-- the keypressed callback has seen it are counted in the update that reads
-- the flag, as a game written for this framework would.
local n, pushed, wait, seen = 0, -1, 0, false
local total, worst, count = 0, 0, 0

function love.keypressed(key)
  if key == "a" then seen = true end
end

function love.update()
  n = n + 1
  if seen then
    local frames = n - pushed
    total, count = total + frames, count + 1
    if frames > worst then worst = frames end
    seen = false
  end
  wait = wait - 1
  if wait <= 0 then
    wait = 10
    pushed = n
    love.event.push("keypressed", "a", "a", false)
  end
  if n >= 1000 then
    print(string.format("love   input latency: mean %.2f frames, worst %d, over %d keys", total / count, worst, count))
    love.event.quit()
  end
end
