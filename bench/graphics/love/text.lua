-- Wrapped DejaVu Sans at 16 points with love.graphics.printf, as
-- text_bench.cpp draws it through the runner's text layer. MODE=chars (the
-- default): 10,000 characters a frame in one text wrapped at 600 pixels.
-- MODE=lines: 2,000 short lines a frame, each its own printf wrapped at 240
-- pixels, at the places text_bench.cpp draws them.
local N, WRAP = 10000, 600
local LINES, LINE_WRAP = 2000, 240
local MODE = os.getenv("MODE") or "chars"
local font, text
local lines, lineX, lineY, lineCharacters = {}, {}, {}, 0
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
  local words = {"quick", "brown", "lazy", "sleepy", "clever", "golden"}
  for i = 0, LINES - 1 do
    local line = "Line " .. (i + 1) .. ": the " .. words[i % 6 + 1] .. " fox jumps over the " ..
                 words[math.floor(i / 6) % 6 + 1] .. " dog."
    lines[i + 1] = line
    lineX[i + 1] = 10 + (i % 3) * 200
    lineY[i + 1] = (i * 7) % 440
    lineCharacters = lineCharacters + #line
  end
end

function work.draw()
  if MODE == "lines" then
    local printf = love.graphics.printf
    for i = 1, LINES do printf(lines[i], lineX[i], lineY[i], LINE_WRAP, "left") end
  else
    love.graphics.printf(text, 20, 10, WRAP, "left")
  end
end

function work.report(frames, seconds, drawcalls)
  if MODE == "lines" then
    return string.format("love 11.4 (text, %d lines, printf): %d frames, %.2f ms/frame, %.2f M characters/s, " ..
                         "%d draw calls/frame", LINES, frames, 1000 * seconds / frames,
                         lineCharacters * frames / seconds / 1e6, drawcalls)
  end
  return string.format("love 11.4 (text, printf): %d frames, %.2f ms/frame, %.2f M characters/s, %d draw calls/frame",
                       frames, 1000 * seconds / frames, N * frames / seconds / 1e6, drawcalls)
end

return work
