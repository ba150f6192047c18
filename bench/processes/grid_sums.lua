-- A grid kept as a table of rows, read cell by cell in a nested loop; the
-- sums go into a table under four text keys, chosen by the column.
local W = 100
local grid = {}
for i = 0, @ROWS@ - 1 do
  local row = {}
  for j = 0, W - 1 do
    row[j] = i * j % 7
  end
  grid[i] = row
end
local names = {"north", "east", "south", "west"}
local sums = {}
for k = 1, 4 do
  sums[names[k]] = 0
end
for i = 0, @ROWS@ - 1 do
  for j = 0, W - 1 do
    local key = names[j % 4 + 1]
    sums[key] = sums[key] + grid[i][j]
  end
end
print(sums.north + sums.east + sums.south + sums.west)
