-- 10,000 sprites a frame through love.graphics.draw, each worked out by the
-- loop from its counter as sprite_builtin_bench.cpp's script does: quad
-- i % 64 of one 256 x 256 page (24 x 24 images trimmed into 32 x 32 boxes,
-- origin at the box's centre), at (i * 37 % 640, i * 101 % 480), scaled
-- 0.5 + i % 100 / 100, every odd one turned by i % 360 degrees; linear
-- filtering.
local N = 10000
local page, quads, origin
local work = {}

function work.load()
  page, quads, origin = require("cell_page")()
end

function work.draw()
  local ox, oy = origin, origin
  local draw, rad = love.graphics.draw, math.rad
  for i = 0, N - 1 do
    local s = 0.5 + i % 100 / 100
    -- The runner turns counter-clockwise for a positive angle, LOVE clockwise.
    local r = -rad(i % 2 * (i % 360))
    draw(page, quads[i % 64], i * 37 % 640, i * 101 % 480, r, s, s, ox, oy)
  end
end

function work.report(frames, seconds, drawcalls)
  return string.format("love 11.4 (love.graphics.draw loop): %d frames, %.2f ms/frame, %.2f M sprites/s, "
                       .. "%d draw calls/frame", frames, 1000 * seconds / frames, N * frames / seconds / 1e6, drawcalls)
end

return work
