-- 10,000 characters a frame of DejaVu Sans at 16 points wrapped at 600
-- pixels with love.graphics.printf, as text_bench.cpp draws them through the
-- runner's text layer.
local N, WRAP = 10000, 600
local font, text
local work = {}

function work.load()
  -- LOVE's own file system does not reach system folders: the face is read
  -- with Lua's io and handed over as file data.
  local file = assert(io.open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb"))
  local bytes = file:read("*a")
  file:close()
  font = love.graphics.newFont(love.filesystem.newFileData(bytes, "DejaVuSans.ttf"), 16)
  love.graphics.setFont(font)
  local sentence = "The quick brown fox jumps over the lazy dog. "
  local parts = {}
  for _ = 1, math.ceil(N / #sentence) do parts[#parts + 1] = sentence end
  text = table.concat(parts):sub(1, N)
end

function work.draw()
  love.graphics.printf(text, 20, 10, WRAP, "left")
end

function work.report(frames, seconds, drawcalls)
  return string.format("love 11.4 (text, printf): %d frames, %.2f ms/frame, %.2f M characters/s, %d draw calls/frame",
                       frames, 1000 * seconds / frames, N * frames / seconds / 1e6, drawcalls)
end

return work
