-- The demo's play room written for LOVE 11.4 as its users write it: the
-- same image page (demo/assets/atlas.png), the same DejaVu Sans Bold at the
-- same size, the same layout; the player walks 30 steps right and 30 left
-- with the same movement and collision rules, and the score and best are
-- drawn each frame. STEPS frames (env) are played as fast as they go, then
-- the game quits. The page comes in by path (ATLAS, env) since the game
-- folder holds only this file.
local steps = tonumber(os.getenv("STEPS") or "1000")
local atlasPath = os.getenv("ATLAS")
local fontPath = os.getenv("FONT") or "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

local atlas, font, quads
local player = { x = 32, y = 120 }
local coins = { { 80, 126 }, { 128, 126 }, { 176, 126 }, { 240, 60 }, { 280, 180 } }
local spikes = { { 216, 120 }, { 272, 100 }, { 64, 192 } }
local tiles = {}
local score, best, frame = 0, 0, 0

local function overlaps(ax0, ay0, ax1, ay1, bx0, by0, bx1, by1)
  return ax0 <= bx1 and bx0 <= ax1 and ay0 <= by1 and by0 <= ay1
end

function love.load()
  local file = assert(io.open(atlasPath, "rb"))
  local bytes = file:read("*a")
  file:close()
  atlas = love.graphics.newImage(love.filesystem.newFileData(bytes, "atlas.png"))
  atlas:setFilter("nearest", "nearest")
  local f = assert(io.open(fontPath, "rb"))
  local fontBytes = f:read("*a")
  f:close()
  font = love.graphics.newFont(love.filesystem.newFileData(fontBytes, "font.ttf"), 13)
  love.graphics.setFont(font)
  local w, h = atlas:getDimensions()
  quads = {
    sky = love.graphics.newQuad(0, 0, 320, 240, w, h),
    player = love.graphics.newQuad(328, 0, 16, 16, w, h),
    coin = love.graphics.newQuad(352, 0, 12, 12, w, h),
    spike = love.graphics.newQuad(376, 0, 16, 16, w, h),
    grass = love.graphics.newQuad(328, 24, 16, 16, w, h),
    flower = love.graphics.newQuad(376, 24, 16, 16, w, h),
    stone = love.graphics.newQuad(360, 24, 16, 16, w, h),
  }
  local flowers = { [2] = true, [6] = true, [12] = true, [17] = true }
  for i = 0, 19 do
    tiles[#tiles + 1] = { flowers[i] and quads.flower or quads.grass, i * 16, 224 }
  end
  for _, x in ipairs({ 112, 128, 144 }) do tiles[#tiles + 1] = { quads.stone, x, 176 } end
end

function love.update()
  frame = frame + 1
  local dx = (math.floor((frame - 1) / 30) % 2 == 0) and 1 or -1
  player.x = math.max(0, math.min(304, player.x + 3 * dx))
  for i = #coins, 1, -1 do
    local c = coins[i]
    if overlaps(player.x + 2, player.y + 3, player.x + 13, player.y + 15, c[1], c[2], c[1] + 11, c[2] + 11) then
      score = score + 10
      table.remove(coins, i)
    end
  end
  for _, s in ipairs(spikes) do
    if overlaps(player.x + 2, player.y + 3, player.x + 13, player.y + 15, s[1] + 2, s[2] + 4, s[1] + 13, s[2] + 15) then
      score = 0
    end
  end
  if frame >= steps then love.event.quit() end
end

function love.draw()
  love.graphics.setColor(1, 1, 1, 1)
  love.graphics.draw(atlas, quads.sky, 0, 0)
  for _, t in ipairs(tiles) do love.graphics.draw(atlas, t[1], t[2], t[3]) end
  for _, c in ipairs(coins) do love.graphics.draw(atlas, quads.coin, c[1], c[2]) end
  for _, s in ipairs(spikes) do love.graphics.draw(atlas, quads.spike, s[1], s[2]) end
  love.graphics.draw(atlas, quads.player, player.x, player.y)
  love.graphics.setColor(0, 0, 0, 1)
  love.graphics.print("Score: " .. score, 8, 4)
  love.graphics.print("Best: " .. best, 232, 4)
end
