-- 10,000 sprites a frame from 64 quads of one 256 x 256 page (24 x 24 images
-- trimmed into 32 x 32 boxes), half of them turned, all scaled 0.5 to 1.5,
-- with linear filtering, as page_item_bench.cpp draws them.
-- MODE=spritebatch adds them to one SpriteBatch each frame; MODE=draw calls
-- love.graphics.draw(page, quad, ...) for each, which LOVE batches itself.
local N = 10000
local MODE = os.getenv("MODE") or "spritebatch"
local PAGE, CELL, IMAGE = 256, 32, 24
local page, batch
local sprites = {}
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
  local quads = {}
  for cell = 0, (PAGE / CELL) ^ 2 - 1 do
    local sx, sy = (cell % (PAGE / CELL)) * CELL, math.floor(cell / (PAGE / CELL)) * CELL
    quads[#quads + 1] = love.graphics.newQuad(sx, sy, IMAGE, IMAGE, PAGE, PAGE)
  end
  for i = 1, N do
    sprites[i] = {
      q = quads[love.math.random(1, #quads)],
      x = love.math.random() * 640, y = love.math.random() * 480,
      s = 0.5 + love.math.random(),
      -- The runner turns counter-clockwise for a positive angle, LOVE clockwise.
      r = (i % 2 == 0) and -love.math.random() * 2 * math.pi or 0,
    }
  end
  if MODE == "spritebatch" then batch = love.graphics.newSpriteBatch(page, N, "stream") end
end

function work.draw()
  -- The image's origin: the centre of its 32 x 32 box, 4 pixels in.
  local ox, oy = CELL / 2 - 4, CELL / 2 - 4
  if batch then
    batch:clear()
    for i = 1, N do
      local s = sprites[i]
      batch:add(s.q, s.x, s.y, s.r, s.s, s.s, ox, oy)
    end
    love.graphics.draw(batch)
  else
    for i = 1, N do
      local s = sprites[i]
      love.graphics.draw(page, s.q, s.x, s.y, s.r, s.s, s.s, ox, oy)
    end
  end
end

function work.report(frames, seconds, drawcalls)
  return string.format("love 11.4 (items, %s): %d frames, %.2f ms/frame, %.2f M sprites/s, %d draw calls/frame",
                       MODE, frames, 1000 * seconds / frames, N * frames / seconds / 1e6, drawcalls)
end

return work
