-- 10,000 sprites a frame from 64 quads of one 256 x 256 page (24 x 24 images
-- trimmed into 32 x 32 boxes), half of them turned, all scaled 0.5 to 1.5,
-- with linear filtering, as page_item_bench.cpp draws them.
-- MODE=spritebatch adds them to one SpriteBatch each frame; MODE=draw calls
-- love.graphics.draw(page, quad, ...) for each, which LOVE batches itself.
local N = 10000
local MODE = os.getenv("MODE") or "spritebatch"
local page, batch, origin
local sprites = {}
local work = {}

function work.load()
  local quads
  page, quads, origin = require("cell_page")()
  for i = 1, N do
    sprites[i] = {
      q = quads[love.math.random(0, #quads)],
      x = love.math.random() * 640, y = love.math.random() * 480,
      s = 0.5 + love.math.random(),
      -- The runner turns counter-clockwise for a positive angle, LOVE clockwise.
      r = (i % 2 == 0) and -love.math.random() * 2 * math.pi or 0,
    }
  end
  if MODE == "spritebatch" then batch = love.graphics.newSpriteBatch(page, N, "stream") end
end

function work.draw()
  local ox, oy = origin, origin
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
