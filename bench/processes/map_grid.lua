-- The grid as a Lua programmer keeps it: one table keyed by row * W + column.
local W = 100
local grid = {}
for i = 0, @ROWS@ - 1 do
  for j = 0, W - 1 do
    grid[i * W + j] = i + j
  end
end
local s = 0
for i = 0, @ROWS@ - 1 do
  for j = 0, W - 1 do
    s = s + grid[i * W + j]
  end
end
print(s)
