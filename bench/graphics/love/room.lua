-- A room frame as room_draw_bench.cpp draws it: a 60 x 34 map of 16 x 16
-- tiles (some mirrored, flipped or turned) from a 128 x 64 tile set, under
-- 2,000 16 x 16 sprites that turn a little every frame and the 5,000-particle
-- system of particles.lua (updated every frame), drawn into a 640 x 480
-- canvas that is then drawn onto the window, with linear filtering. The map
-- is one SpriteBatch built once (its cells do not change); the sprites are a
-- SpriteBatch filled each frame.
local MAPW, MAPH, TILE, COLUMNS, TILES, N = 60, 34, 16, 8, 32, 2000
local particles = require("particles")
local set, map, sprite, batch, canvas
local sprites = {}
local work = {}

function work.load()
  local data = love.image.newImageData(COLUMNS * TILE, TILES / COLUMNS * TILE)
  data:mapPixel(function(x, y)
    local t = math.floor(y / TILE) * COLUMNS + math.floor(x / TILE)
    if x % TILE == y % TILE then return 40 / 255, 40 / 255, 40 / 255, 1 end
    return (60 + t * 6) / 255, (200 - t * 5) / 255, (t * 8) / 255, 1
  end)
  set = love.graphics.newImage(data)
  set:setFilter("linear", "linear")
  local quads = {}
  for t = 0, TILES - 1 do
    quads[t] = love.graphics.newQuad((t % COLUMNS) * TILE, math.floor(t / COLUMNS) * TILE, TILE, TILE,
                                     set:getDimensions())
  end
  map = love.graphics.newSpriteBatch(set, MAPW * MAPH, "static")
  for r = 0, MAPH - 1 do
    for c = 0, MAPW - 1 do
      local t = love.math.random(1, TILES - 1)
      local bits = love.math.random(0, 7)
      local sx = (bits % 2 == 1) and -1 or 1
      local sy = (math.floor(bits / 2) % 2 == 1) and -1 or 1
      local turn = (bits >= 4) and math.pi / 2 or 0
      -- Turned and flipped about the tile's centre.
      map:add(quads[t], c * TILE + TILE / 2, r * TILE + TILE / 2, turn, sx, sy, TILE / 2, TILE / 2)
    end
  end
  local s = love.image.newImageData(16, 16)
  s:mapPixel(function(x, y)
    if x == 0 or y == 0 then return 1, 1, 1, 1 end
    return 0xE0 / 255, 0x80 / 255, 0x20 / 255, 1
  end)
  sprite = love.graphics.newImage(s)
  sprite:setFilter("linear", "linear")
  batch = love.graphics.newSpriteBatch(sprite, N, "stream")
  for i = 1, N do
    sprites[i] = {x = love.math.random() * 640, y = love.math.random() * 480, r = love.math.random() * 2 * math.pi}
  end
  canvas = love.graphics.newCanvas(640, 480)
  particles.load()
end

function work.draw()
  love.graphics.setCanvas(canvas)
  love.graphics.clear(0, 0, 0, 1)
  love.graphics.draw(map)
  batch:clear()
  for i = 1, N do
    local s = sprites[i]
    s.r = s.r - math.pi / 180
    batch:add(s.x, s.y, s.r, 1, 1, 8, 8)
  end
  love.graphics.draw(batch)
  particles.draw()
  love.graphics.setCanvas()
  love.graphics.draw(canvas)
end

function work.report(frames, seconds, drawcalls)
  return string.format("love 11.4 (room): %d frames, %.2f ms/frame, %d draw calls/frame", frames,
                       1000 * seconds / frames, drawcalls)
end

return work
