-- 5,000 filled circles of radius 3 to 15 in 24 segments and 5,000 lines up to
-- 40 pixels long a frame, each in its own colour, as primitive_bench.cpp
-- draws them: setColor before each shape, LOVE batching the shapes itself.
-- MODE=rough (the default) draws aliased lines as the runner does;
-- MODE=smooth keeps LOVE's default smoothed lines.
local CIRCLES, LINES = 5000, 5000
local MODE = os.getenv("MODE") or "rough"
local circles, lines = {}, {}
local work = {}

local function colour()
  return love.math.random(), love.math.random(), love.math.random()
end

function work.load()
  for i = 1, CIRCLES do
    local r, g, b = colour()
    circles[i] = {x = love.math.random() * 640, y = love.math.random() * 480, radius = 3 + 12 * love.math.random(),
                  r = r, g = g, b = b}
  end
  for i = 1, LINES do
    local x, y = love.math.random() * 640, love.math.random() * 480
    local r, g, b = colour()
    lines[i] = {x, y, x + love.math.random(-20, 20), y + love.math.random(-20, 20), r = r, g = g, b = b}
  end
  love.graphics.setLineStyle(MODE)
  love.graphics.setLineWidth(1)
end

function work.draw()
  for i = 1, CIRCLES do
    local c = circles[i]
    love.graphics.setColor(c.r, c.g, c.b)
    love.graphics.circle("fill", c.x, c.y, c.radius, 24)
  end
  for i = 1, LINES do
    local l = lines[i]
    love.graphics.setColor(l.r, l.g, l.b)
    love.graphics.line(l[1], l[2], l[3], l[4])
  end
end

function work.report(frames, seconds, drawcalls)
  return string.format("love 11.4 (circles and lines, %s): %d frames, %.2f ms/frame, %.2f M shapes/s, %d draw calls/frame",
                       MODE, frames, 1000 * seconds / frames, (CIRCLES + LINES) * frames / seconds / 1e6, drawcalls)
end

return work
