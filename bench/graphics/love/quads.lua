-- 100,000 coloured 8 x 8 rectangles a frame at the same kind of positions as
-- quad_batch_bench.cpp; LOVE batches the rectangles itself. MODE=spritebatch
-- draws them from one SpriteBatch instead.
local N = 100000
local MODE = os.getenv("MODE") or "rectangle"
local rects = {}
local batch
local work = {}

function work.load()
  for i = 1, N do
    rects[i] = {love.math.random(0, (640 - 8) * 16 - 1) / 16, love.math.random(0, (480 - 8) * 16 - 1) / 16,
                love.math.random(), love.math.random(), love.math.random()}
  end
  if MODE == "spritebatch" then
    local white = love.graphics.newImage(love.image.newImageData(8, 8, "rgba8", string.rep("\255", 8 * 8 * 4)))
    batch = love.graphics.newSpriteBatch(white, N, "stream")
  end
end

function work.draw()
  if batch then
    batch:clear()
    for i = 1, N do
      local r = rects[i]
      batch:setColor(r[3], r[4], r[5])
      batch:add(r[1], r[2])
    end
    love.graphics.draw(batch)
  else
    for i = 1, N do
      local r = rects[i]
      love.graphics.setColor(r[3], r[4], r[5])
      love.graphics.rectangle("fill", r[1], r[2], 8, 8)
    end
  end
end

function work.report(frames, seconds, drawcalls)
  return string.format("love 11.4 (%s): %d frames, %.1f ms/frame, %.2f M quads/s, %.2f M vertices/s, %d draw calls/frame",
                       MODE, frames, 1000 * seconds / frames, N * frames / seconds / 1e6,
                       6 * N * frames / seconds / 1e6, drawcalls)
end

return work
