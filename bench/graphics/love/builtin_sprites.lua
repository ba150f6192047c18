-- 10,000 sprites a frame through love.graphics.draw, each worked out by the
-- loop from its counter as sprite_builtin_bench.cpp's script does: quad
-- i % 64 of one 256 x 256 page (24 x 24 images trimmed into 32 x 32 boxes,
-- origin at the box's centre), at (i * 37 % 640, i * 101 % 480), scaled
-- 0.5 + i % 100 / 100, every odd one turned by i % 360 degrees; linear
-- filtering.
local N = 10000
local PAGE, CELL, IMAGE = 256, 32, 24
local page
local quads = {}
local work = {}

function work.load()
  local data = love.image.newImageData(PAGE, PAGE)
  data:mapPixel(function(x, y)
    local cx, cy = x % CELL, y % CELL
    if cx >= IMAGE or cy >= IMAGE then return 0, 0, 0, 0 end
    local cell = math.floor(y / CELL) * (PAGE / CELL) + math.floor(x / CELL)
    if cx == 0 or cy == 0 or cx == IMAGE - 1 or cy == IMAGE - 1 then return 1, 1, 1, 1 end
    return (cell * 4 % 256) / 255, ((255 - cell * 4) % 256) / 255, (cell * 37 % 256) / 255, 1
  end)
  page = love.graphics.newImage(data)
  page:setFilter("linear", "linear")
  for cell = 0, 63 do
    local sx, sy = (cell % (PAGE / CELL)) * CELL, math.floor(cell / (PAGE / CELL)) * CELL
    quads[cell] = love.graphics.newQuad(sx, sy, IMAGE, IMAGE, PAGE, PAGE)
  end
end

function work.draw()
  -- The image's origin: the centre of its 32 x 32 box, 4 pixels in.
  local ox, oy = CELL / 2 - 4, CELL / 2 - 4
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
