-- The texture page of the sprite benchmarks, as cell_page.h makes it: 64
-- cells of 32 x 32 on a 256 x 256 page, each a 24 x 24 opaque image of its
-- own colour with a lighter border on a transparent ground, filtered
-- linearly. Returns the image and its 64 quads (indexed from 0), and the
-- image's origin within its box (the box's centre, 4 pixels in).
local PAGE, CELL, IMAGE = 256, 32, 24

return function()
  local data = love.image.newImageData(PAGE, PAGE)
  data:mapPixel(function(x, y)
    local cx, cy = x % CELL, y % CELL
    if cx >= IMAGE or cy >= IMAGE then return 0, 0, 0, 0 end
    local cell = math.floor(y / CELL) * (PAGE / CELL) + math.floor(x / CELL)
    if cx == 0 or cy == 0 or cx == IMAGE - 1 or cy == IMAGE - 1 then return 1, 1, 1, 1 end
    return (cell * 4 % 256) / 255, ((255 - cell * 4) % 256) / 255, (cell * 37 % 256) / 255, 1
  end)
  local page = love.graphics.newImage(data)
  page:setFilter("linear", "linear")
  local quads = {}
  for cell = 0, (PAGE / CELL) ^ 2 - 1 do
    local sx, sy = (cell % (PAGE / CELL)) * CELL, math.floor(cell / (PAGE / CELL)) * CELL
    quads[cell] = love.graphics.newQuad(sx, sy, IMAGE, IMAGE, PAGE, PAGE)
  end
  return page, quads, CELL / 2 - 4
end
